// The engine's own copy of the client page: the two meta elements that tell
// the client it was served by the engine (and give it the session token) are
// added to the page document, and every answer gets a fresh style nonce.
import { withNonce } from './web-assets.mjs';

export { PAGE_DOCUMENT } from './web-assets.mjs';
export const LOCAL_MARKER_META = 'kelvra-local';
export const LOCAL_TOKEN_META = 'kelvra-token';

// Meta elements rather than an inline script, so the policy keeps
// script-src 'self'. They go last in the head, after the charset declaration.
export function localPage(html, { token, nonce }) {
  const metas = `<meta name="${LOCAL_MARKER_META}" content="1"><meta name="${LOCAL_TOKEN_META}" content="${token}">`;
  const head = /<\/head\s*>/i;
  return withNonce(head.test(html) ? html.replace(head, (close) => `${metas}${close}`) : `${metas}${html}`, nonce);
}
