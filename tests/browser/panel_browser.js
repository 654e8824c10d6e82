// The station's panel in headless Chromium: a station on the stand-in
// driver runs three units, each serial typed into the page as a scanner
// types it; a prompt is confirmed with Enter, a question answered by a
// click and a number typed; the second unit fails and the page lists its failed step; the
// third is stopped from the page in the middle of its motion, and the
// stand-in's trace ends safe. A second browser opened later gets the whole
// state. The verdict band is kept as a screenshot.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'zor3dof-panel-'));
const station = path.join(work, 'station');
const tracePath = path.join(work, 'trace.txt');
const planPath = path.join(work, 'plan.toml');
const screenshots = process.env.SCREENSHOT_DIR || work;
fs.mkdirSync(station);
fs.writeFileSync(planPath, `name = "panel <check>"
start = ["SIM", "1", ${JSON.stringify(tracePath)}]
platform = 1

[[step]]
name = "unit fitted"
prompt = "Fit the <b>unit</b>, then press Enter"

[[step]]
name = "slow"
parameters = { optimization = 0, speed = 0.0, curve = 0.0, type = 0 }

[[step]]
name = "heave up 40 mm"
motion = { z = 1.0 }
expect = { heave_mm = [39, 41] }
within_s = 10
hold_s = 0.2

[[step]]
name = "rumble motor"
effect = { number = 2, modulation = 1.0 }
ask = "Did the rumble motor run?"

[[step]]
name = "front gap"
ask = "The front gap?"
enter = { unit = "mm", limits = [1.0, 2.0] }
`);

let output = '';
const program = spawn(process.env.PLAN_PROGRAM,
  ['--station', station, '--station-name', 'line <1>', '--panel', '0', planPath],
  { env: { ...process.env, LD_LIBRARY_PATH: process.env.SIMULATOR_DRIVER_DIR }, stdio: ['pipe', 'pipe', 'pipe'] });
program.stdout.on('data', (bytes) => { output += bytes; });
program.stderr.on('data', (bytes) => { output += bytes; });

function fail(why) {
  throw new Error(why + '\n--- the station wrote:\n' + output);
}

async function until(what, test, timeoutMs = 15000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > deadline) fail('no ' + what + ' within ' + timeoutMs + ' ms');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

const shown = (page) => page.evaluate(() => state);
const bandText = (page) => page.$eval('#band', (band) => band.textContent.replace(/\s+/g, ' ').trim());

async function typeSerial(page, serial) {
  await until('serial field ready', () => page.$eval('#serial', (field) => !field.disabled && document.activeElement === field));
  await page.keyboard.type(serial);
  await page.keyboard.press('Enter');
  await until('unit ' + serial + ' running', async () => (await shown(page)).serial === serial && (await shown(page)).inUnit);
}

async function confirmPrompt(page) {
  await until('the prompt', async () => (await shown(page)).dialog.open && (await shown(page)).dialog.kind === 'prompt');
  const text = await page.$eval('#dialog-text', (p) => p.innerHTML);
  if (text !== 'Fit the &lt;b&gt;unit&lt;/b&gt;, then press Enter') fail('the prompt is not shown as text: ' + text);
  await page.keyboard.press('Enter');
}

async function answerByClick(page, label) {
  await until('the question', async () => (await shown(page)).dialog.open && (await shown(page)).dialog.kind === 'ask');
  const buttons = await page.$$('#dialog-buttons button');
  for (const button of buttons) {
    if ((await button.evaluate((b) => b.textContent)).startsWith(label)) return button.click();
  }
  fail('no button ' + label);
}

async function verdict(page, word) {
  await until('the band ' + word, async () => (await shown(page)).status === word && !(await shown(page)).inUnit);
  const band = await bandText(page);
  if (!band.startsWith(word)) fail('the band reads ' + band);
}

let drawRate = 0;
(async () => {
  const url = await until('the panel address', () => (output.match(/panel: (http:\S+)/) || [])[1]);
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM_PROGRAM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-extensions'],
  });
  let failedRequests = [];
  try {
    const page = await browser.newPage();
    page.on('requestfailed', (request) => failedRequests.push(request.url()));
    page.on('request', (request) => {
      if (!request.url().startsWith(url)) failedRequests.push('outside: ' + request.url());
    });
    await page.setViewport({ width: 1280, height: 900 });
    await page.goto(url);
    await until('the station name', async () => (await page.$eval('#station', (b) => b.textContent)) === 'line <1>');

    // 1: passes, the question answered Yes by a click.
    await typeSerial(page, 'SN-0001');
    await confirmPrompt(page);
    const plotted = await until('the live plot', async () => {
      const s = await shown(page);
      return s.running === 2 && s.live.length === 1 && s.live[0].unit === 'mm' ? s : null;
    });
    if (plotted.live[0].limits !== '[39, 41]') fail('the live limits read ' + plotted.live[0].limits);
    // The rate the page draws its plot at while the platform moves: a
    // figure for the benchmarks, not a check.
    const drawnBefore = await page.evaluate(() => plotsDrawn);
    const from = Date.now();
    await new Promise((resolve) => setTimeout(resolve, 1000));
    drawRate = ((await page.evaluate(() => plotsDrawn)) - drawnBefore) * 1000 / (Date.now() - from);
    await answerByClick(page, 'Yes');
    // A typed number: the field has the focus, Enter gives it.
    await until('the number', async () => (await shown(page)).dialog.open && (await shown(page)).dialog.kind === 'number');
    await until('the number field focused', () => page.evaluate(() => document.activeElement && document.activeElement.id === 'dialog-number'));
    await page.keyboard.type('1.5');
    await page.keyboard.press('Enter');
    await verdict(page, 'PASS');
    if ((await shown(page)).dialog.given !== '1.5') fail('the number given reads ' + (await shown(page)).dialog.given);
    if ((await shown(page)).dialog.answeredAt !== 'panel') fail('the answer is not the panel\'s');

    // A second browser gets the whole state.
    const second = await browser.newPage();
    await second.goto(url);
    await until('the state in a second browser', async () => {
      const s = await second.evaluate(() => state);
      return s && s.status === 'PASS' && s.units[0].serial === 'SN-0001';
    });
    const link = await second.$eval('#units a', (a) => a.getAttribute('href'));
    const unitPage = await second.goto(new URL(link, url).href);
    if (unitPage.status() !== 200 || !(await unitPage.text()).includes('SN-0001')) fail('the unit\'s page does not open');
    await second.close();

    // 2: fails on the operator's No; the failed step is listed.
    await typeSerial(page, 'SN-0002');
    await confirmPrompt(page);
    await answerByClick(page, 'No');
    await verdict(page, 'FAIL');
    const failures = await until('the failed steps', () => page.$eval('#failures', (f) => !f.hidden && f.textContent));
    if (!failures.includes('rumble motor') || !failures.includes('the operator answered no')) {
      fail('the failed steps read ' + failures);
    }
    await (await page.$('#band')).screenshot({ path: path.join(screenshots, 'panel-band-fail.png') });
    await page.screenshot({ path: path.join(screenshots, 'panel-fail.png') });

    // 3: stopped from the page in the middle of its motion.
    await typeSerial(page, 'SN-0003');
    await confirmPrompt(page);
    await until('the platform half way up', async () => {
      const s = await shown(page);
      const heave = s.live.length ? s.live[0].value : 0;
      return s.running === 2 && heave > 5 && heave < 30;
    });
    await page.click('#stop');
    await verdict(page, 'STOPPED');
    await (await page.$('#band')).screenshot({ path: path.join(screenshots, 'panel-band-stopped.png') });
    const counts = (await shown(page)).counts;
    if (counts.passed !== 1 || counts.failed !== 1 || counts.stopped !== 1) fail('the counts read ' + JSON.stringify(counts));
    await until('the station waiting again', () => output.split('serial (an empty line').length === 5);
    if (failedRequests.length) fail('requests failed or left the panel: ' + failedRequests.join(', '));
  } finally {
    await browser.close();
  }
  // The third unit's session of the trace ends with the rumble off, the
  // park and one close.
  const sessions = fs.readFileSync(tracePath, 'utf8').split('#ZOR3DOF-TRACE');
  const calls = sessions[sessions.length - 1].split('\n').filter((line) => / (update|send|close)\w*\(/.test(line));
  const end = calls.slice(-3).map((line) => line.replace(/^\S+ /, ''));
  if (!/^updateRumble_ZOR3DOF\(0,0,0\)/.test(end[0]) || !/^sendCommand_ZOR3DOF\(1,1\)/.test(end[1]) ||
      !/^close_ZOR3DOF\(\)/.test(end[2]) || calls.filter((line) => line.includes('close_ZOR3DOF')).length !== 1) {
    fail('the stopped unit\'s trace does not end safely: ' + end.join(' | '));
  }
  if (!calls.some((line) => line.includes('updateMotion_ZOR3DOF'))) fail('the stopped unit made no motion');
  program.kill('SIGINT');
  console.log('panel browser test: three units, screenshots in ' + screenshots);
  console.log('the plot was drawn ' + drawRate.toFixed(1) + ' times a second while the platform moved');
})().catch((error) => {
  console.error(error.message);
  program.kill('SIGKILL');
  process.exit(1);
});
