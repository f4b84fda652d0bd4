// How a broadcast ends for a listener in Debian's Chromium: a booth that stops, a booth that
// vanishes and comes back, and a replay link that leads nowhere.
import assert from 'node:assert/strict';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openBrowser, startFeeder, startService, waitFor, watchedPage } from './support.mjs';

const PAUSED = "The church's connection paused. The sound comes back on its own.";
// LUMENHALL_SHOTS=FOLDER keeps pictures of the states these tests reach.
const picture = async (page, name) => {
  if (process.env.LUMENHALL_SHOTS) await page.screenshot({ path: path.join(process.env.LUMENHALL_SHOTS, `${name}.png`) });
};
const THANKS = 'The broadcast has ended. Thank you for listening.';

let service;
let browser;

before(async () => {
  // A short pause (still longer than the 6 s between segments) so that a vanished booth
  // shows within the test; the long limit stays far.
  service = await startService(['--pause-after', '10', '--gone-after', '600']);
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

async function view(page) {
  return page.evaluate(() => {
    const audio = document.getElementById('audio');
    const again = document.getElementById('again');
    return { time: audio.currentTime, paused: audio.paused, ended: audio.ended,
      url: window.lumenhall.player.url,
      title: document.getElementById('title').textContent,
      status: document.getElementById('status').textContent,
      note: document.getElementById('playerNote').textContent,
      again: again && !again.hidden ? again.getAttribute('href') : null };
  });
}

async function listen(page) {
  await page.goto(`${service.origin}/c/demo`);
  await waitFor('the play button', () => page.isVisible('#play'), 30000);
  await page.click('#play');
  await waitFor('playback', async () => (await view(page)).time > 0.5, 40000);
}

describe('the end of a broadcast', () => {
  test('the end shows when the last piece has played, and the thanks and the replay stay', async () => {
    const feeder = await startFeeder(service, { title: 'Harvest service', prefill: 3 });
    const { page, problems } = await watchedPage(browser.context);
    try {
      await listen(page);
      // On a phone: the count in words, the sign that sound plays, and the lock screen.
      await waitFor('the count', async () => (await page.textContent('#listening')) === '1 listener', 20000);
      assert.equal(await page.isVisible('#soundSign'), true);
      const lock = await page.evaluate(() => {
        const m = navigator.mediaSession.metadata;
        return { title: m.title, artist: m.artist, art: m.artwork.map((a) => a.src),
          state: navigator.mediaSession.playbackState };
      });
      assert.deepEqual(lock, { title: 'Harvest service', artist: 'Demo Church',
        art: [`${service.origin}/web/logo.png`], state: 'playing' });
      assert.equal((await fetch(lock.art[0])).headers.get('content-type'), 'image/png');
      await feeder.stop();
      // Until the player runs out, the page says nothing of an end.
      const seen = [];
      await waitFor('the end of the sound', async () => {
        const v = await view(page);
        seen.push(v);
        return v.again !== null;
      }, 90000, 200);
      const early = seen.filter((v) => v.url && /Not live|ended/.test(v.title + v.status));
      assert.deepEqual(early, [], 'the end was shown while sound was still playing');
      const playedOn = seen.filter((v) => v.url && !v.paused).length;
      assert.ok(playedOn >= 5, `the last pieces played after the stop (${playedOn} samples)`);

      const end = await view(page);
      assert.equal(end.title, 'Harvest service');
      assert.equal(end.status, THANKS);
      assert.equal(end.again, `/c/demo?r=${feeder.session}`);
      assert.equal(await page.textContent('#again'), 'Listen again from the start');
      assert.equal(await page.isVisible('#play'), false);
      assert.equal(await page.isVisible('#soundSign'), false);
      // Two status polls later it is all still there.
      await page.waitForTimeout(11000);
      const later = await view(page);
      assert.deepEqual([later.title, later.status, later.again], [end.title, end.status, end.again]);
      assert.deepEqual(problems, []);
    } finally {
      await feeder.stop();
      await page.close();
    }
  });

  test('a booth that vanishes shows as a pause, and the sound goes on when it comes back', async () => {
    const feeder = await startFeeder(service, { title: 'Vanishing booth', prefill: 3 });
    const { page, problems } = await watchedPage(browser.context);
    let back;
    try {
      await listen(page);
      await feeder.kill();
      const lost = Date.now();
      await waitFor('the pause in the page', async () => (await view(page)).status === PAUSED, 60000, 200);
      // Once the sound has run out, the page still says why, and nothing about loading.
      await waitFor('the buffer to run dry', () => page.evaluate(() => {
        const a = document.getElementById('audio');
        return a.buffered.length === 0 || a.buffered.end(a.buffered.length - 1) - a.currentTime < 0.3;
      }), 60000, 200);
      await page.waitForTimeout(1500);
      const stalled = await view(page);
      assert.equal(stalled.status, PAUSED);
      assert.notEqual(stalled.note, 'Loading the sound...');
      assert.equal(stalled.title, 'Vanishing booth');
      await picture(page, 'listener-paused');

      // The booth catches up with the same broadcast after 40 s, as a booth does: what it made
      // meanwhile goes up at once. Live again, and the sound plays on.
      await page.waitForTimeout(Math.max(0, lost + 40000 - Date.now()));
      const uploads = feeder.uploads();
      const made = Math.floor((Date.now() - uploads[uploads.length - 1].uploadedAt) / 6016);
      back = await startFeeder(service, { session: feeder.session, firstSeq: uploads.length, prefill: made });
      await waitFor('live again', async () => /Live now/.test((await view(page)).status), 30000, 200);
      const from = (await view(page)).time;
      await waitFor('the sound again', async () => (await view(page)).time > from + 3, 60000, 250);
      assert.equal((await view(page)).note, '');
      // The stall left the listener far behind the newest sound; the player goes back to the
      // usual distance by itself, with no button to press ("Back to live" may show for the
      // moment it is more than 30 s behind, and goes with the page's next look at the distance).
      const behind = () => page.evaluate(() => window.lumenhall.player.behindLive);
      await waitFor('near the newest sound again', async () => (await behind()) < 22, 30000, 250);
      await waitFor('no "Back to live"', async () => !(await page.isVisible('#toLive')), 5000, 100);
      assert.deepEqual(problems, []);
    } finally {
      if (back) await back.stop();
      await page.close();
    }
  });

  test('?theme=light makes the website player light', async () => {
    const { page, problems } = await watchedPage(browser.context);
    const colours = async (query) => {
      await page.goto(`${service.origin}/c/demo?${query}`);
      return page.evaluate(() => [getComputedStyle(document.body).backgroundColor,
        getComputedStyle(document.getElementById('title')).color]);
    };
    assert.deepEqual(await colours('embed=1&theme=light'), ['rgb(255, 255, 255)', 'rgb(31, 35, 41)']);
    assert.deepEqual(await colours('embed=1'), ['rgb(20, 23, 28)', 'rgb(237, 230, 214)']);
    assert.deepEqual(problems, []);
    await page.close();
  });

  test('an unknown replay link says the service is no longer available', async () => {
    const { page, problems } = await watchedPage(browser.context);
    await page.goto(`${service.origin}/c/demo?r=0123456789abcdef`);
    await waitFor('the notice', async () => (await view(page)).title === 'This service is no longer available.', 20000);
    assert.equal(await page.isVisible('#play'), false);
    const link = page.locator('#status a');
    assert.equal(await link.getAttribute('href'), '/c/demo');
    assert.match(await link.textContent(), /earlier services/);
    await page.waitForTimeout(1000);
    assert.equal(await page.isVisible('#play'), false);
    assert.ok(!(await page.textContent('body')).includes('Loading the sound'));
    assert.deepEqual(problems.filter((p) => !p.includes('404')), []);
    await page.close();
  });
});

describe('keeping a listener near the live edge', () => {
  test('a listener who pressed Play early starts only once two segments are there', async () => {
    const session = (await service.booth('POST', '/api/booth/demo/start', { title: 'Early start' })).json.session;
    const { page, problems, requests } = await watchedPage(browser.context);
    let feeder;
    try {
      await page.goto(`${service.origin}/c/demo`);
      await waitFor('the play button', () => page.isVisible('#play'), 30000);
      await page.click('#play');
      assert.equal(await page.textContent('#playerNote'), 'The sound starts in a moment.');
      feeder = await startFeeder(service, { session, firstSeq: 0, prefill: 1 });
      await page.waitForTimeout(2500); // a status poll or two with one segment there
      assert.equal(feeder.uploads().length, 1, 'the second segment came too soon for this check');
      assert.ok(!requests.some((u) => u.includes('/live/demo.m3u8')), 'no player before two segments');
      assert.equal(await page.textContent('#playerNote'), 'The sound starts in a moment.');
      await waitFor('playback', async () => (await view(page)).time > 0.5, 40000);
      assert.ok(feeder.uploads().length >= 2);
      assert.deepEqual(problems, []);
    } finally {
      if (feeder) await feeder.stop();
      else await service.booth('POST', '/api/booth/demo/stop', { session });
      await page.close();
    }
  });

  test('a listener plays about two segments behind; one far behind is offered "Back to live"', async () => {
    const feeder = await startFeeder(service, { title: 'Near the edge', prefill: 4 });
    const { page, problems } = await watchedPage(browser.context);
    const behind = () => page.evaluate(() => window.lumenhall.player.behindLive);
    try {
      await listen(page);
      const from = (await view(page)).time;
      await waitFor('some playback', async () => (await view(page)).time > from + 8, 40000, 250);
      const near = await behind();
      assert.ok(near > 6 && near < 17, `${near} s behind the newest audio`);
      assert.equal(await page.isVisible('#toLive'), false);

      // Held up (a pause of the player itself) until more than 30 s behind.
      await page.evaluate(() => document.getElementById('audio').pause());
      await page.waitForTimeout(27000);
      await page.evaluate(() => document.getElementById('audio').play());
      await waitFor('"Back to live"', () => page.isVisible('#toLive'), 30000, 250);
      assert.ok(await behind() > 30);
      await picture(page, 'listener-behind');
      await page.click('#toLive');
      await waitFor('near the edge again', async () => {
        const b = await behind();
        return b > 6 && b < 20;
      }, 15000, 250);
      await waitFor('the button to go', async () => !(await page.isVisible('#toLive')), 10000);
      assert.deepEqual(problems, []);
    } finally {
      await feeder.stop();
      await page.close();
    }
  });
});
