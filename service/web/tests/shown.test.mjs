// What listeners and the church see, in Debian's Chromium against a real service: the last
// seconds of a broadcast, the website player with nothing live, the church's list of services
// and its website code, and the chat.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { DEMO_CODE, openBrowser, startFeeder, startService, waitFor, watchedPage } from './support.mjs';

// LUMENHALL_SHOTS=FOLDER keeps pictures of the states these tests reach.
const picture = async (page, name) => {
  if (process.env.LUMENHALL_SHOTS) await page.screenshot({ path: path.join(process.env.LUMENHALL_SHOTS, `${name}.png`) });
};

let service;
let browser;

before(async () => {
  service = await startService(['--quiet']);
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

async function listen(page) {
  await page.goto(`${service.origin}/c/demo`);
  await waitFor('the play button', () => page.isVisible('#play'), 30000);
  await page.click('#play');
  await waitFor('sound', () => page.evaluate(() => {
    const a = document.getElementById('audio');
    return window.lumenhall.state.playing && !a.paused && a.readyState >= 3;
  }), 40000);
}

describe('the last seconds of a broadcast', () => {
  test('hearts and chat stay while the end plays; then the lock screen lets the page go', async () => {
    const feeder = await startFeeder(service, { title: 'Closing hymn', prefill: 3 });
    const { page, problems } = await watchedPage(browser.context);
    try {
      await listen(page);
      const lock = () => page.evaluate(() => ({
        album: navigator.mediaSession.metadata && navigator.mediaSession.metadata.album,
        state: navigator.mediaSession.playbackState,
      }));
      assert.deepEqual(await lock(), { album: 'Live', state: 'playing' });
      await feeder.stop();
      const stoppedAt = Date.now();
      // Until the player has played the end: everything as it was.
      const seen = [];
      await waitFor('the end', async () => {
        const v = await page.evaluate(() => ({
          hearts: !document.getElementById('heartRow').hidden,
          chat: !document.getElementById('chat').hidden,
          finished: !document.getElementById('again').hidden,
          playing: window.lumenhall.state.playing,
        }));
        seen.push(v);
        return v.finished;
      }, 60000, 250);
      const before = seen.filter((v) => !v.finished);
      assert.ok(Date.now() - stoppedAt > 8000, 'the end came later than the sound that was still to play');
      assert.ok(before.length > 20, `${before.length} looks before the end`);
      assert.ok(before.every((v) => v.hearts && v.chat), 'hearts and chat stay while the last seconds play');
      assert.deepEqual(await lock(), { album: null, state: 'none' });
      assert.equal(await page.isVisible('#heartRow'), false);
      assert.deepEqual(problems, []);
    } finally {
      await feeder.stop();
      await page.close();
    }
  });
});

describe('the website player with nothing live', () => {
  test('says what comes, fills its frame, and asks for no button it does not show', async () => {
    const { page, problems } = await watchedPage(browser.context);
    // The frame the church's website code makes, at its widest.
    await page.setViewportSize({ width: 560, height: 300 });
    for (const theme of ['', '&theme=light']) {
      await page.goto(`${service.origin}/c/demo?embed=1${theme}`);
      await waitFor('the not-live title', async () => (await page.textContent('#title')) === 'Not live right now', 20000);
      const text = await page.textContent('body');
      assert.ok(!/press Play/i.test(text), 'no Play to press here');
      assert.equal(await page.isVisible('#play'), false);
      const fit = await page.evaluate(() => ({
        height: document.documentElement.scrollHeight,
        content: document.querySelector('main').getBoundingClientRect().bottom,
      }));
      assert.ok(fit.height <= 300, `${fit.height} px in a 300 px frame`);
      assert.ok(fit.content > 300 * 0.75, `the content ends at ${fit.content} px of 300`);
      await picture(page, `embed-not-live${theme ? '-light' : ''}`);
    }
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the church page', () => {
  let session;

  before(async () => {
    // A service of 15 segments (1:30), with one listener and one heart.
    const feeder = await startFeeder(service, { title: 'Short prayer', prefill: 15, seconds: 600, chatOn: false });
    session = feeder.session;
    assert.equal((await service.call('GET', '/live/demo.m3u8?listener=only-one')).status, 200);
    assert.equal((await service.call('POST', '/api/listen/demo/heart', { listener: 'only-one' })).status, 200);
    await feeder.stop();
  });

  test('lists a 1:30 service with one listener in words that are right, and sets Delete apart', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${service.origin}/booth`);
    await page.fill('#code', DEMO_CODE);
    await page.press('#code', 'Enter');
    const row = page.locator(`#recordings li[data-id="${session}"]`);
    await waitFor('the service', async () => (await row.count()) === 1, 30000);
    const details = await row.locator('p.dim').first().textContent();
    assert.equal((await service.booth('GET', '/api/booth/demo/recordings')).json.recordings
      .find((r) => r.id === session).seconds.toFixed(2), '90.24');
    assert.match(details, / - {2}1 min 30 s {2}- {2}1 listener {2}- {2}\d+ at once {2}- {2}1 heart$/);

    // Delete is in no group with the everyday buttons, and looks like danger before it is pressed.
    const look = (name) => row.getByRole('button', { name }).evaluate((b) => {
      const s = getComputedStyle(b);
      return { border: s.borderColor, colour: s.color, group: b.parentElement.className };
    });
    const del = await look('Delete');
    const copy = await look('Copy link');
    assert.equal(del.border, 'rgb(224, 96, 106)');
    assert.notEqual(del.border, copy.border);
    assert.notEqual(del.colour, copy.colour);
    assert.equal(del.group, 'actions');
    assert.equal(copy.group, 'group');
    assert.equal(await row.locator('.group').count(), 2);
    await picture(page, 'church-services');
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('offers the website player for a light website, and that code plays the light one', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${service.origin}/booth`);
    await page.fill('#code', DEMO_CODE);
    await page.press('#code', 'Enter');
    await waitFor('signed in', async () => (await page.locator('#recordings li').count()) >= 1, 30000);
    // The frame's address as a website's browser reads it from the code.
    const src = async () => /^<iframe src="([^"]*)"/.exec(await page.inputValue('#snippet'))[1].replace(/&amp;/g, '&');
    assert.equal(await src(), `${service.origin}/c/demo?embed=1`);
    await page.getByLabel('Light').check();
    assert.equal(await src(), `${service.origin}/c/demo?embed=1&theme=light`);
    const site = await browser.context.newPage();
    await site.goto(await src());
    assert.equal(await site.evaluate(() => document.body.className), 'embed light');
    await site.close();
    await page.getByLabel('Dark').check();
    assert.equal(await src(), `${service.origin}/c/demo?embed=1`);
    assert.deepEqual(problems, []);
    await page.close();
  });
});

describe('the chat', () => {
  test('with chat off there is no empty box; a message shows the time it came', async () => {
    assert.equal((await service.booth('POST', '/api/booth/demo/settings', { chatOn: false })).status, 200);
    const feeder = await startFeeder(service, { title: 'Chat check', prefill: 3, chatOn: false });
    const { page, problems } = await watchedPage(browser.context);
    try {
      await page.goto(`${service.origin}/c/demo`);
      await waitFor('chat off', async () => (await page.textContent('#chatState')) === 'Chat is off right now.', 20000);
      assert.equal(await page.isVisible('#messages'), false);
      assert.equal(await page.isVisible('#chatForm'), false);
      await picture(page, 'chat-off');

      await service.booth('POST', '/api/booth/demo/settings', { chatOn: true });
      await waitFor('chat on', () => page.isVisible('#chatForm'), 20000);
      assert.equal(await page.isVisible('#messages'), false, 'no messages yet: no box');
      await page.fill('#name', 'Ruth');
      await page.fill('#message', 'Hello from the kitchen');
      await page.click('#send');
      const item = page.locator('#messages li').first();
      await waitFor('the message', async () => (await item.count()) === 1, 20000);
      const sent = await item.locator('time').evaluate((t) => ({ text: t.textContent, at: Date.parse(t.dateTime) }));
      assert.ok(Math.abs(sent.at - Date.now()) < 20000, `sent at ${new Date(sent.at)}`);
      assert.equal(sent.text, new Date(sent.at).toLocaleTimeString('en-US', { hour: 'numeric', minute: '2-digit' }));
      assert.match(sent.text, /^\d{1,2}:\d{2}\s(AM|PM)$/);
      assert.equal(await item.locator('.name').textContent(), 'Ruth');
      await picture(page, 'chat-message');
      assert.deepEqual(problems, []);
    } finally {
      await feeder.stop();
      await page.close();
    }
  });
});
