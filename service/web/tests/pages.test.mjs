// The listener's page and the church's page in Debian's Chromium, against a real service
// with a real broadcast arriving in real time.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DEMO_CODE, openBrowser, startFeeder, startService, waitFor, watchedPage } from './support.mjs';

const PAGE_BUDGET_BYTES = 100 * 1024;

let service;
let browser;

before(async () => {
  service = await startService();
  browser = await openBrowser();
});

after(async () => {
  if (browser) await browser.close();
  if (service) {
    const errors = service.stderr();
    await service.stop();
    assert.ok(!errors.includes('Traceback'), `the service failed:\n${errors}`);
  }
});

async function boothPoll() {
  const reply = await service.booth('GET', '/api/booth/demo/chat?after=0');
  assert.equal(reply.status, 200);
  return reply.json;
}

async function audioState(page) {
  return page.evaluate(() => {
    const audio = document.getElementById('audio');
    return { time: audio.currentTime, paused: audio.paused, error: audio.error && audio.error.code,
      engine: window.lumenhall && window.lumenhall.player.engine,
      note: document.getElementById('playerNote').textContent };
  });
}

describe('while a broadcast runs', () => {
  let feeder;
  let listener;

  before(async () => {
    feeder = await startFeeder(service, { title: 'Morning service', prefill: 3 });
    listener = await watchedPage(browser.context);
    await listener.page.goto(`${service.origin}/c/demo`);
  });

  after(async () => {
    if (feeder) await feeder.stop();
    if (listener) await listener.page.close();
  });

  test('the page is small and loads no player library before Play', async () => {
    const { page, requests } = listener;
    await waitFor('the play button', () => page.isVisible('#play'));
    assert.equal(await page.textContent('#title'), 'Morning service');
    assert.match(await page.textContent('.church-name'), /Demo Church/);
    const sizes = await page.evaluate(() => performance.getEntriesByType('resource')
      .concat(performance.getEntriesByType('navigation'))
      .map((e) => ({ name: e.name, bytes: e.transferSize || e.encodedBodySize })));
    const total = sizes.reduce((sum, e) => sum + e.bytes, 0);
    assert.ok(total < PAGE_BUDGET_BYTES, `page weighs ${total} bytes: ${JSON.stringify(sizes)}`);
    assert.ok(!requests.some((u) => u.includes('hls')), 'hls.js waits for Play');
  });

  test('Play starts the live broadcast and it keeps playing; the service counts the listener', async () => {
    const { page, problems, requests } = listener;
    await page.click('#play');
    await waitFor('playback to start', async () => (await audioState(page)).time > 0.5, 40000);
    const first = await audioState(page);
    assert.equal(first.engine, 'hls.js');
    await waitFor('10 s of playback', async () => (await audioState(page)).time >= first.time + 10, 40000, 250);
    const later = await audioState(page);
    assert.equal(later.paused, false);
    assert.equal(later.error, null);
    assert.equal(await page.textContent('#play'), 'Stop');
    assert.deepEqual(problems, []);
    assert.ok(requests.some((u) => u.endsWith('/web/hls.light.min.js')));

    const id = await page.evaluate(() => localStorage.getItem('lumenhall.listener'));
    assert.match(id, /^[0-9a-f]{32}$/);
    const log = (await service.admin('GET', '/log')).json.requests;
    assert.ok(log.some((e) => e.path === `/live/demo.m3u8?listener=${id}`), 'the playlist names the listener');
    const status = (await service.call('GET', '/api/listen/demo')).json;
    assert.ok(status.listeners >= 1, JSON.stringify(status));
    await waitFor('the page to show the count', async () => /^[1-9]\d* listeners?$/.test(await page.textContent('#listening')), 8000);
  });

  test('where the browser plays HLS itself, the page can use that instead (?player=native)', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${service.origin}/c/demo?player=native`);
    await waitFor('the play button', () => page.isVisible('#play'));
    await page.click('#play');
    await waitFor('playback', async () => (await audioState(page)).time > 0.5, 40000);
    const first = await audioState(page);
    assert.equal(first.engine, 'native');
    await waitFor('8 s of playback', async () => (await audioState(page)).time >= first.time + 8, 30000, 250);
    assert.equal((await audioState(page)).error, null);
    const id = await page.evaluate(() => localStorage.getItem('lumenhall.listener'));
    const log = (await service.admin('GET', '/log')).json.requests;
    assert.ok(log.some((e) => e.path === `/live/demo.m3u8?listener=${id}`));
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a message typed in the page reaches the booth, and the booth\'s reply shows in the page', async () => {
    const { page } = listener;
    await page.fill('#name', 'Ruth');
    await page.fill('#message', 'Good morning from the kitchen');
    await page.click('#send');
    const found = await waitFor('the message at the booth', async () =>
      (await boothPoll()).msgs.find((m) => m.text === 'Good morning from the kitchen'), 30000);
    assert.equal(found.name, 'Ruth');
    assert.equal(found.booth, false);
    assert.equal(await page.inputValue('#message'), '');

    const reply = await service.booth('POST', '/api/booth/demo/chat', { text: 'Welcome, Ruth!' });
    assert.equal(reply.status, 200);
    await waitFor('the booth message in the page', async () =>
      (await page.locator('#messages li.booth .text').allTextContents()).includes('Welcome, Ruth!'), 30000);

    // The booth removes the listener's message: it goes from the page too.
    assert.equal((await service.booth('POST', '/api/booth/demo/chat', { n: found.n, remove: true })).status, 200);
    await waitFor('the removed message to go', async () =>
      !(await page.locator('#messages .text').allTextContents()).includes('Good morning from the kitchen'), 30000);
  });

  test('a heart raises the count', async () => {
    const { page } = listener;
    const before = (await boothPoll()).hearts;
    await page.click('#heart');
    await waitFor('the heart at the booth', async () => (await boothPoll()).hearts === before + 1, 30000);
    await waitFor('the count in the page', async () => (await page.textContent('#hearts')).startsWith(`${before + 1} heart`), 30000);
  });

  test('a rename at the booth shows in the page within a poll', async () => {
    const { page } = listener;
    const reply = await service.booth('POST', '/api/booth/demo/title', { session: feeder.session, title: 'Evening prayer' });
    assert.equal(reply.status, 200);
    await waitFor('the new name', async () => (await page.textContent('#title')) === 'Evening prayer', 8000);
  });

  test('markup in messages is shown as text and runs nothing', async () => {
    const { page, problems } = listener;
    const nasty = ['<script>window.__ran = "script"</script>', '<img src=x onerror="window.__ran = \'img\'">'];
    await page.fill('#message', nasty[0]);
    await page.click('#send');
    const other = await service.call('POST', '/api/listen/demo/chat', { name: '<b>Bold</b>', text: nasty[1], listener: 'someone-else' });
    assert.equal(other.status, 200);
    await waitFor('both messages', async () => {
      const texts = await page.locator('#messages .text').allTextContents();
      return nasty.every((t) => texts.includes(t));
    }, 30000);
    assert.ok((await page.locator('#messages .name').allTextContents()).includes('<b>Bold</b>'));
    assert.equal(await page.locator('#messages img, #messages script, #messages b').count(), 0);
    assert.equal(await page.evaluate(() => window.__ran), undefined);

    // Even markup put into the page as HTML could not run: the policy forbids inline script.
    const policy = (await service.call('GET', '/c/demo')).headers.get('content-security-policy');
    assert.match(policy, /script-src 'self'/);
    assert.doesNotMatch(policy, /unsafe-inline|unsafe-eval/);
    await page.evaluate((html) => document.body.insertAdjacentHTML('beforeend', html), nasty[1]);
    await page.waitForTimeout(500);
    assert.equal(await page.evaluate(() => window.__ran), undefined);
    assert.ok(problems.every((p) => !p.includes('__ran')));
  });

  test('a listener posting 50 messages in a second is slowed; the chat goes on for the others', async () => {
    const { page } = listener;
    const started = Date.now();
    const replies = await Promise.all(Array.from({ length: 50 }, (_, i) =>
      service.call('POST', '/api/listen/demo/chat', { name: 'Flood', text: `spam ${i}`, listener: 'flooder' })));
    assert.ok(Date.now() - started < 5000);
    const slowed = replies.filter((r) => r.status === 429);
    assert.ok(slowed.length >= 40, `only ${slowed.length} of 50 were slowed`);
    assert.ok(replies.every((r) => r.status === 200 || r.status === 429));
    assert.match(slowed[0].json.error, /too fast/);

    await page.fill('#message', 'Still here');
    await page.click('#send');
    await waitFor('the other listener\'s message', async () =>
      (await page.locator('#messages .text').allTextContents()).includes('Still here'), 30000);
    assert.equal(await page.textContent('#sendStatus'), '');
    assert.ok((await boothPoll()).msgs.some((m) => m.text === 'Still here'));
  });

  test('the page works from the keyboard, names every control and fits a phone', async () => {
    const { page } = listener;
    const unnamed = await page.evaluate(() => [...document.querySelectorAll('button, input, textarea, a')]
      .filter((e) => e.offsetParent !== null)
      .filter((e) => !(e.labels && e.labels.length) && !e.getAttribute('aria-label') && !e.textContent.trim())
      .map((e) => e.outerHTML));
    assert.deepEqual(unnamed, []);
    for (const id of ['status', 'messages', 'chatState', 'sendStatus', 'hearts']) {
      assert.ok(await page.getAttribute(`#${id}`, 'aria-live'), `#${id} is announced`);
    }
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), 'no sideways scrolling');

    const before = (await boothPoll()).hearts;
    await page.evaluate(() => document.activeElement && document.activeElement.blur());
    await page.focus('#play');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'heart');
    const ring = await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return [style.outlineStyle, style.outlineWidth, style.outlineColor];
    });
    assert.deepEqual(ring, ['solid', '3px', 'rgb(232, 163, 58)'], 'a visible amber focus ring');
    await page.keyboard.press('Enter');
    await waitFor('the heart from the keyboard', async () => (await boothPoll()).hearts === before + 1, 30000);
  });

  test('the compact form for a church website shows the player, the name and hearts only', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${service.origin}/c/demo?embed=1`);
    await waitFor('the play button', () => page.isVisible('#play'));
    assert.equal(await page.textContent('#title'), 'Evening prayer');
    assert.ok(await page.isVisible('#heart'));
    assert.equal(await page.isVisible('#chat'), false);
    assert.equal(await page.isVisible('#earlier'), false);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('after the broadcast', () => {
  let session;

  before(async () => {
    const feeder = await startFeeder(service, { title: 'Sunday replay', prefill: 6, seconds: 0 });
    await feeder.stop();
    session = feeder.session;
  });

  test('the page says it is not live and lists the earlier services', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${service.origin}/c/demo`);
    await waitFor('the not-live title', async () => (await page.textContent('#title')) === 'Not live right now', 30000);
    assert.equal(await page.isVisible('#play'), false);
    await waitFor('the list', async () => (await page.locator('#services a').count()) >= 1, 30000);
    const links = await page.locator('#services a').evaluateAll((as) => as.map((a) => [a.textContent, a.getAttribute('href')]));
    assert.deepEqual(links[0], ['Sunday replay', `/c/demo?r=${session}`]);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('a replay link plays from the start and seeks', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${service.origin}/c/demo?r=${session}`);
    await waitFor('the title', async () => (await page.textContent('#title')) === 'Sunday replay', 30000);
    await page.click('#play');
    await waitFor('playback', async () => (await audioState(page)).time > 0.3, 30000);
    const start = await audioState(page);
    assert.ok(start.time < 4, `started at ${start.time} s, not at the start`);
    assert.equal(start.engine, 'hls.js');
    const max = Number(await page.getAttribute('#position', 'max'));
    assert.ok(max >= 35 && max <= 37, `the seek bar spans ${max} s`);

    await page.locator('#position').fill('20');
    await waitFor('the seek', async () => {
      const s = await audioState(page);
      return s.time >= 20.5 && !s.paused;
    }, 15000);
    await page.click('#back');
    await waitFor('15 s back', async () => {
      const t = (await audioState(page)).time;
      return t >= 5 && t < 12;
    }, 30000);
    assert.match(await page.textContent('#time'), /^0:\d\d \/ 0:3\d$/);
    assert.equal((await audioState(page)).error, null);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('the church page refuses a wrong code, keeps the code out of addresses and HTML, and manages services', async () => {
    const { page, problems, requests } = await watchedPage(browser.context);
    await page.goto(`${service.origin}/booth`);
    assert.match((await service.call('GET', '/booth')).headers.get('content-security-policy'), /frame-ancestors 'none'/);

    await page.fill('#code', 'WRONG99');
    await page.click('#signinButton');
    await waitFor('the refusal', async () => /not right/.test(await page.textContent('#signinStatus')), 30000);
    assert.ok(await page.isHidden('#services'));

    await page.fill('#code', DEMO_CODE);
    await page.press('#code', 'Enter');
    await waitFor('the list', async () => (await page.locator('#recordings li').count()) >= 2, 30000);
    assert.equal(await page.textContent('#churchName'), 'Demo Church');
    const snippet = await page.inputValue('#snippet');
    assert.match(snippet, new RegExp(`^<iframe src="${service.origin}/c/demo\\?embed=1" `));

    const replay = page.locator(`#recordings li[data-id="${session}"]`);
    assert.equal(await replay.locator('h3').textContent(), 'Sunday replay');

    // Rename
    await replay.getByRole('button', { name: 'Rename' }).click();
    await replay.getByRole('textbox').fill('  Sunday, the whole service  ');
    await replay.getByRole('button', { name: 'Save name' }).click();
    await waitFor('the new name', async () => (await replay.locator('h3').textContent()) === 'Sunday, the whole service', 30000);

    // Hide, then show again
    await replay.getByRole('button', { name: 'Hide from listeners' }).click();
    await waitFor('hidden', async () => (await replay.getByRole('button', { name: 'Show to listeners' }).count()) === 1, 30000);
    const publicIds = async () => (await service.call('GET', '/api/listen/demo/recordings')).json.recordings.map((r) => r.id);
    assert.ok(!(await publicIds()).includes(session));
    await replay.getByRole('button', { name: 'Show to listeners' }).click();
    await waitFor('shown', async () => (await publicIds()).includes(session), 30000);

    // Keep forever makes the single file; then it can be downloaded.
    await replay.getByRole('button', { name: 'Keep forever' }).click();
    await waitFor('kept', async () => (await replay.getByRole('button', { name: 'Kept forever (undo)' }).count()) === 1, 30000);
    await waitFor('the download link', async () => {
      await page.click('#refresh');
      await page.waitForTimeout(300);
      return (await replay.getByRole('link', { name: 'Download' }).count()) === 1;
    }, 30000, 500);
    const href = await replay.getByRole('link', { name: 'Download' }).getAttribute('href');
    const file = await fetch(service.origin + href);
    assert.equal(file.status, 200);
    assert.equal(file.headers.get('content-type'), 'audio/mp4');
    assert.match(file.headers.get('content-disposition'), /attachment; filename="Demo Church - Sunday, the whole service.m4a"/);

    // Its player plays the single file and seeks.
    await replay.getByRole('button', { name: 'Play' }).click();
    await waitFor('playback in the church page', async () => (await audioState(page)).time > 0.5, 20000);
    assert.equal((await audioState(page)).engine, 'native', 'a single file needs no hls.js');
    await replay.locator('#position').fill('25');
    await waitFor('the seek', async () => (await audioState(page)).time >= 25.3, 30000);
    await page.click('#pause');
    await waitFor('the pause', async () => (await audioState(page)).paused, 5000);

    // Delete takes two presses.
    const otherId = await page.locator('#recordings li').nth(1).getAttribute('data-id');
    assert.notEqual(otherId, session);
    const doomed = page.locator(`#recordings li[data-id="${otherId}"]`);
    await doomed.getByRole('button', { name: 'Delete' }).click();
    assert.equal(await doomed.getByRole('button', { name: 'Really delete? Press again' }).count(), 1);
    assert.ok((await service.booth('GET', '/api/booth/demo/recordings')).json.recordings.some((r) => r.id === otherId));
    await doomed.getByRole('button', { name: 'Really delete? Press again' }).click();
    await waitFor('the deletion', async () => (await page.locator(`#recordings li[data-id="${otherId}"]`).count()) === 0, 30000);
    assert.ok(!(await service.booth('GET', '/api/booth/demo/recordings')).json.recordings.some((r) => r.id === otherId));

    // The code stays out of every address and out of the page; it lives in sessionStorage only.
    const html = await page.content();
    assert.ok(!html.includes(DEMO_CODE) && !html.includes('WRONG99'));
    assert.ok(!page.url().includes(DEMO_CODE));
    assert.ok(requests.every((u) => !u.includes(DEMO_CODE) && !u.includes('WRONG99')), 'no request address holds the code');
    const log = (await service.admin('GET', '/log')).json.requests;
    assert.ok(log.every((e) => !e.path.includes(DEMO_CODE)));
    assert.equal(await page.evaluate(() => sessionStorage.getItem('lumenhall.boothCode')), DEMO_CODE);
    const kept = await page.evaluate(() => Object.keys(localStorage).map((k) => localStorage.getItem(k)));
    assert.ok(kept.every((v) => !v.includes(DEMO_CODE)), 'never in localStorage');
    const cookies = await browser.context.cookies();
    assert.deepEqual(cookies, []);

    // A reload in the same tab stays signed in; signing out forgets the code.
    await page.reload();
    await waitFor('signed in again', async () => (await page.locator('#recordings li').count()) >= 1, 30000);
    await page.click('#signout');
    assert.equal(await page.evaluate(() => sessionStorage.getItem('lumenhall.boothCode')), null);
    assert.ok(await page.isVisible('#signin'));
    assert.deepEqual(problems.filter((p) => !p.includes('403')), []);
    await page.close();
  });
});

describe('a stream name kept from before the service cleaned names', () => {
  test('shows without control characters, its open override held inside it', async () => {
    // A live broadcast whose stored name holds a bell, a tab and an unterminated
    // right-to-left override, as data written by an older service could.
    const data = fs.mkdtempSync(path.join(os.tmpdir(), 'lumenhall-names-'));
    const old = await startService(['--data', data]);
    const session = (await old.booth('POST', '/api/booth/demo/start', { title: 'x' })).json.session;
    await old.stop();
    const metaPath = path.join(data, 'churches', 'demo', 'recordings', session, 'meta.json');
    const meta = JSON.parse(fs.readFileSync(metaPath, 'utf8'));
    meta.title = 'Bell\u0007 and\ttab \u202Eesrever';
    fs.writeFileSync(metaPath, JSON.stringify(meta));
    const named = await startService(['--data', data]);
    try {
      const { page, problems } = await watchedPage(browser.context);
      await page.goto(`${named.origin}/c/demo`);
      await waitFor('the stream name', async () => (await page.textContent('#title')) !== 'Listen', 20000);
      assert.equal(await page.textContent('#title'), 'Bell and tab \u202Eesrever');
      assert.equal(await page.title(), '\u2068Bell and tab \u202Eesrever\u2069 - \u2068Demo Church\u2069');
      assert.equal(await page.$eval('#title', (e) => getComputedStyle(e).unicodeBidi), 'isolate');
      assert.equal(await page.$eval('.church-name', (e) => getComputedStyle(e).unicodeBidi), 'isolate');
      if (process.env.LUMENHALL_SHOTS) await page.screenshot({ path: path.join(process.env.LUMENHALL_SHOTS, 'override-title.png') });
      assert.deepEqual(problems, []);
      await page.close();
    } finally {
      await named.stop();
      fs.rmSync(data, { recursive: true, force: true });
    }
  });
});
