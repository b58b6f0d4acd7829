// Where the engine's own files are. In the repository and in the installed app
// alike, one folder holds engine/, web/, shared/ and package.json side by side
// (the installed app keeps the repository's layout under its resources), so
// every one of them is found from this file's real path, also when the engine
// is started through the link beside the shell.
import { realpathSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const APP_ROOT = join(dirname(realpathSync(fileURLToPath(import.meta.url))), '..', '..');

export const WEB_ROOT = join(APP_ROOT, 'web');
export const WEB_ASSET_RULES_FILE = join(APP_ROOT, 'shared', 'web-assets.json');
export const PACKAGE_FILE = join(APP_ROOT, 'package.json');
