// Bug reports against the real API server: the form's fields only, the
// screenshot and summary caps, storage under the state folder, the limit.
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { startHostedApi } from '../support/hosted.mjs';

let hosted;
let limitedHosted;
before(async () => {
  hosted = await startHostedApi({ limits: { bugs: { limit: 1000, windowMs: 60_000 } } });
  limitedHosted = await startHostedApi({ limits: { bugs: { limit: 2, windowMs: 60_000 } } });
});
after(async () => {
  await hosted?.close();
  await limitedHosted?.close();
});

const MiB2 = 2 * 1024 * 1024;
const META = JSON.stringify({ url: 'https://app.kelvra.test/#home', userAgent: 'Test/1.0' });

function form(fields = {}, { screenshot } = {}) {
  const body = new FormData();
  const all = { platform: 'web', rating: '4', summary: 'The save button did nothing.', meta: META, ...fields };
  for (const [name, value] of Object.entries(all)) if (value !== undefined) body.append(name, value);
  if (screenshot) body.append('screenshot', new Blob([screenshot.bytes], { type: screenshot.type }), 'shot.png');
  return body;
}

const send = (base, body, headers = {}) => fetch(`${base}/api/bugs`, { method: 'POST', body, headers })
  .then(async (res) => ({ status: res.status, retryAfter: res.headers.get('retry-after'), json: await res.json().catch(() => null) }));

const storedReports = (stateDir) => {
  try {
    return readdirSync(join(stateDir, 'bugs'));
  } catch {
    return [];
  }
};

test('a report with a screenshot of exactly 2 MiB is stored with the fields it came with', async () => {
  const shot = Buffer.alloc(MiB2, 7);
  const res = await send(hosted.base, form({ contact: ' me@example.com ' }, { screenshot: { bytes: shot, type: 'image/png' } }));
  assert.equal(res.status, 200);
  const folder = join(hosted.stateDir, 'bugs', res.json.id);
  const report = JSON.parse(readFileSync(join(folder, 'report.json'), 'utf8'));
  assert.deepEqual(
    { platform: report.platform, rating: report.rating, summary: report.summary, contact: report.contact, meta: report.meta },
    { platform: 'web', rating: 4, summary: 'The save button did nothing.', contact: 'me@example.com', meta: JSON.parse(META) },
  );
  assert.ok(readFileSync(join(folder, report.screenshot)).equals(shot));
  assert.equal(Object.keys(report).some((key) => /ip|address|remote/i.test(key)), false, 'the sender\'s IP is not stored');
});

const refusals = [
  { name: 'a screenshot one byte over 2 MiB', status: 413, body: () => form({}, { screenshot: { bytes: Buffer.alloc(MiB2 + 1), type: 'image/png' } }) },
  { name: 'a body far over the cap', status: 413, body: () => form({ summary: 'x'.repeat(3 * 1024 * 1024) }) },
  { name: 'a summary over 2,000 characters', status: 400, body: () => form({ summary: 'y'.repeat(2001) }) },
  { name: 'an empty summary', status: 400, body: () => form({ summary: '   ' }) },
  { name: 'a field the form does not have', status: 400, body: () => form({ screenSize: '1920x1080' }) },
  { name: 'a field given twice', status: 400, body: () => { const b = form(); b.append('rating', '5'); return b; } },
  { name: 'a rating of 6', status: 400, body: () => form({ rating: '6' }) },
  { name: 'an unknown platform', status: 400, body: () => form({ platform: 'windows' }) },
  { name: 'meta that is not JSON', status: 400, body: () => form({ meta: '{url:' }) },
  { name: 'a contact that is not an address', status: 400, body: () => form({ contact: 'call me' }) },
  { name: 'a screenshot that is not an image', status: 400, body: () => form({}, { screenshot: { bytes: Buffer.from('#!/bin/sh'), type: 'text/x-shellscript' } }) },
  { name: 'a JSON body', status: 400, body: () => JSON.stringify({ summary: 'x' }), headers: { 'content-type': 'application/json' } },
  { name: 'a multipart type with a broken body', status: 400, body: () => 'garbage', headers: { 'content-type': 'multipart/form-data; boundary=zzz' } },
];
for (const c of refusals) {
  test(`bugs refuses ${c.name} with ${c.status} and a sentence, storing nothing`, async () => {
    const before = storedReports(hosted.stateDir).length;
    const res = await send(hosted.base, c.body(), c.headers);
    assert.equal(res.status, c.status);
    assert.equal(typeof res.json?.error, 'string');
    assert.ok(res.json.error.length > 10);
    assert.equal(storedReports(hosted.stateDir).length, before);
  });
}

test('a file name with a path in it cannot place the screenshot outside the report folder', async () => {
  const body = form();
  body.append('screenshot', new Blob([Buffer.from('png')], { type: 'image/png' }), '../../state.json');
  const res = await send(hosted.base, body);
  assert.equal(res.status, 200);
  assert.deepEqual(readdirSync(join(hosted.stateDir, 'bugs', res.json.id)).sort(), ['report.json', 'screenshot.png']);
});

test('reports from one address are limited with 429 and retry-after', async () => {
  const answers = [];
  for (let i = 0; i < 3; i += 1) answers.push(await send(limitedHosted.base, form()));
  assert.deepEqual(answers.map((a) => a.status), [200, 200, 429]);
  assert.ok(Number(answers[2].retryAfter) >= 1);
  assert.match(answers[2].json.error, /a lot of reports/);
  assert.equal(storedReports(limitedHosted.stateDir).length, 2);
});
