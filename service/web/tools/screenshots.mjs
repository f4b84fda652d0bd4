// Pictures of the listener's page and the church's page on a phone (390 x 844) and a laptop
// (1280 x 800), against a real service with a real broadcast: node tools/screenshots.mjs OUTPUT_FOLDER
import fs from 'node:fs';
import path from 'node:path';
import { DEMO_CODE, openBrowser, startFeeder, startService, waitFor } from '../tests/support.mjs';

const out = path.resolve(process.argv[2] || 'screenshots');
fs.mkdirSync(out, { recursive: true });

const SIZES = [['phone', 390, 844], ['laptop', 1280, 800]];
const service = await startService(['--quiet']);
const browser = await openBrowser({ width: 390, height: 844 });
let size = SIZES[0];
const shot = async (page, name) => {
  const file = path.join(out, `${name}-${size[0]}.png`);
  await page.screenshot({ path: file, fullPage: true });
  console.log(file);
};
const newPage = async (height) => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: size[1], height: height || size[2] });
  return page;
};

try {
  // An earlier service to list and replay, then a live one with chat and hearts.
  const earlier = await startFeeder(service, { title: 'Sunday morning worship', prefill: 8, seconds: 0 });
  await earlier.stop();
  const live = await startFeeder(service, { title: 'Evening prayer and praise', prefill: 3 });
  const say = (name, text, listener) => service.call('POST', '/api/listen/demo/chat', { name, text, listener });
  await say('Ruth', 'Good evening from the kitchen! The sound is lovely tonight.', 'ruth-phone-1');
  await service.booth('POST', '/api/booth/demo/chat', { text: 'Welcome, everyone. We start in two minutes.' });
  await say('Sam', 'Praying for all of you <3', 'sam-phone-22');
  for (let i = 0; i < 7; i += 1) await service.call('POST', '/api/listen/demo/heart', { listener: `h${i}` });

  for (size of SIZES) {
    const page = await newPage();
    await page.goto(`${service.origin}/c/demo?r=${earlier.session}`);
    await waitFor('the title', async () => (await page.textContent('#title')) !== 'Listen', 10000);
    await page.click('#play');
    await waitFor('playback', () => page.evaluate(() => document.getElementById('audio').currentTime > 1), 30000);
    await page.locator('#position').fill('21');
    await page.waitForTimeout(1500);
    await shot(page, 'listener-replay');
    await page.goto(`${service.origin}/c/demo?r=0123456789abcdef`);
    await waitFor('the notice', async () => /no longer/.test(await page.textContent('#title')), 10000);
    await shot(page, 'listener-replay-gone');
    await page.close();

    const listener = await newPage();
    await listener.goto(`${service.origin}/c/demo`);
    await waitFor('the play button', () => listener.isVisible('#play'));
    await listener.click('#play');
    await waitFor('playback', () => listener.evaluate(() => document.getElementById('audio').currentTime > 1), 40000);
    await waitFor('the messages', async () => (await listener.locator('#messages li').count()) >= 3, 10000);
    await listener.fill('#name', 'Ann');
    await shot(listener, 'listener-live');
    await listener.close();

    for (const [name, query] of [['listener-embed', 'embed=1'], ['listener-embed-light', 'embed=1&theme=light']]) {
      const embed = await newPage(300); // the frame of the church's website code
      await embed.goto(`${service.origin}/c/demo?${query}`);
      await waitFor('the play button', () => embed.isVisible('#play'));
      await embed.waitForTimeout(500);
      await shot(embed, name);
      await embed.close();
    }

    const church = await newPage();
    await church.goto(`${service.origin}/booth`);
    await church.waitForTimeout(300);
    await shot(church, 'church-sign-in');
    await church.fill('#code', DEMO_CODE);
    await church.press('#code', 'Enter');
    await waitFor('the list', async () => (await church.locator('#recordings li').count()) >= 1, 10000);
    await church.locator('#recordings li').first().getByRole('button', { name: 'Play' }).click();
    await church.waitForTimeout(2500);
    await shot(church, 'church');
    await church.evaluate(() => sessionStorage.clear());
    await church.close();
  }

  // The end as a listener sees it once the last piece has played, on both sizes.
  const ends = [];
  for (size of SIZES) {
    const page = await newPage();
    await page.goto(`${service.origin}/c/demo`);
    await waitFor('the play button', () => page.isVisible('#play'));
    await page.click('#play');
    await waitFor('playback', () => page.evaluate(() => document.getElementById('audio').currentTime > 1), 40000);
    ends.push([size, page]);
  }
  await live.stop();
  for ([size] of ends) {
    const page = ends.find((e) => e[0] === size)[1];
    await waitFor('the end', () => page.isVisible('#again'), 90000, 250);
    await waitFor('the list', async () => (await page.locator('#services a').count()) >= 2, 70000, 250);
    await shot(page, 'listener-ended');
  }
  for (size of SIZES) {
    const page = await newPage();
    await page.goto(`${service.origin}/c/demo`);
    await waitFor('the list', async () => (await page.locator('#services a').count()) >= 1, 10000);
    await shot(page, 'listener-not-live');
    await page.close();
    for (const [name, query] of [['listener-embed-not-live', 'embed=1'], ['listener-embed-not-live-light', 'embed=1&theme=light']]) {
      const embed = await newPage(300);
      await embed.goto(`${service.origin}/c/demo?${query}`);
      await waitFor('the last service', () => embed.isVisible('#lastService'), 10000);
      await shot(embed, name);
      await embed.close();
    }
  }
} finally {
  await browser.close();
  await service.stop();
}
