// The station's panel: renders the state the station streams (server-sent
// events) and hands it serials, answers and a stop by POST. Every text from
// the station goes in as text (textContent), never as markup.
'use strict';

const token = new URLSearchParams(location.search).get('token') || '';
const plotSeconds = 20;
const colours = ['#1f77b4', '#d62728', '#2ca02c', '#e7298a', '#1b9e77'];
let state = null;
let unitShown = -1;
let lastSample = 0;
let samples = [];  // [seconds, axis1, axis2, axis3, pitch, roll, heave]
let plotDirty = true;
let plotsDrawn = 0;  // for a look at the rate from outside
let answering = 0;  // the dialog whose answer is on its way

const byId = (id) => document.getElementById(id);

function element(tag, text, className) {
  const made = document.createElement(tag);
  if (text !== undefined && text !== null) made.textContent = String(text);
  if (className) made.className = className;
  return made;
}

function replaceRows(body, rows) {
  body.replaceChildren(...rows);
}

function say(text) {
  byId('message').textContent = text;
}

async function post(path, fields) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'X-Panel-Token': token },
    body: new URLSearchParams(fields),
  });
  if (!response.ok) say((await response.text()).trim() || ('refused: ' + response.status));
  return response.ok;
}

function cssName(text) {
  return String(text).replace(/[^A-Za-z]+/g, '-');
}

function renderBand() {
  const band = byId('band');
  band.className = 'band status-' + cssName(state.status);
  byId('band-word').textContent = state.status;
  byId('band-serial').textContent = state.serial + (state.retest ? ' (retest)' : '');
}

function renderFailures() {
  const failed = state.steps.filter((s) => s.verdict === 'FAIL' || s.verdict === 'ERROR');
  const show = !state.inUnit && failed.length > 0;
  byId('failures').hidden = !show;
  replaceRows(byId('failure-list'), failed.map((s) => {
    const item = element('li');
    item.append(element('b', s.name), element('span', ': ' + s.summary));
    for (const detail of s.details) item.append(element('div', detail, 'detail'));
    return item;
  }));
}

function renderSteps() {
  byId('block').textContent = state.block ? '(' + state.block + ')' : '';
  replaceRows(byId('steps'), state.steps.map((s, i) => {
    const item = element('li', null, i === state.running ? 'running' : '');
    const verdict = s.verdict || (i === state.running ? 'running' : '');
    item.append(element('span', verdict, 'verdict v-' + (s.verdict ? cssName(s.verdict) : 'waiting')), element('span', s.name));
    if (s.verdict) item.append(element('span', s.seconds.toFixed(2) + ' s', 'seconds'));
    if (s.summary && s.verdict !== 'PASS') item.append(element('span', s.summary, 'summary'));
    return item;
  }));
}

function valueText(v) {
  return v.value === null ? '-' : (Math.abs(v.value) >= 1000 ? v.value.toFixed(0) : v.value.toPrecision(4)) + (v.unit ? ' ' + v.unit : '');
}

function renderLive() {
  replaceRows(byId('live').tBodies[0], state.live.map((v) => {
    const row = element('tr');
    row.append(element('td', v.key), element('td', valueText(v)), element('td', v.limits + (v.unit ? ' ' + v.unit : '')),
      element('td', v.holds ? 'in' : 'out', v.holds ? 'holds' : 'misses'));
    return row;
  }));
}

function renderSession() {
  const c = state.counts;
  const counts = [['passed', c.passed], ['failed', c.failed], ['marginal', c.marginal], ['station faults', c.faults], ['stopped', c.stopped]];
  replaceRows(byId('counts').tBodies[0], counts.map(([name, count]) => {
    const row = element('tr');
    row.append(element('td', name), element('td', count));
    return row;
  }));
  replaceRows(byId('units').tBodies[0], state.units.map((u) => {
    const row = element('tr');
    const link = element('td');
    if (u.page) {
      const a = element('a', 'page');
      a.href = 'unit/' + encodeURIComponent(u.page);
      a.target = '_blank';
      a.rel = 'noopener';
      link.append(a);
    }
    row.append(element('td', u.serial), element('td', u.verdict), element('td', u.time), link);
    return row;
  }));
}

function renderStation() {
  byId('station').textContent = state.station;
  byId('plan').textContent = state.plan;
  byId('sha256').textContent = 'sha256 ' + state.sha256;
  byId('overrides').textContent = state.overrides.length ? state.overrides.join(', ') : 'none';
}

function dialogButton(label, answer) {
  const button = element('button', label);
  button.type = 'button';
  button.dataset.answer = answer;
  button.addEventListener('click', () => answer && answerDialog(answer));
  return button;
}

function renderDialog() {
  const d = state.dialog;
  const cover = byId('dialog-cover');
  if (!d.open) {
    cover.hidden = true;
    byId('answered').textContent = d.answer ? d.step + ': ' + (d.given || d.answer) + ' (at the ' + d.answeredAt + ')' : '';
    return;
  }
  byId('answered').textContent = '';
  if (!cover.hidden && cover.dataset.id === String(d.id)) return;
  cover.dataset.id = String(d.id);
  byId('dialog-step').textContent = d.step;
  byId('dialog-text').textContent = d.text;
  let buttons;
  let focused;
  if (d.kind === 'ask') {
    buttons = [dialogButton('Yes (Y)', 'yes'), dialogButton('No (N)', 'no')];
  } else if (d.kind === 'choice') {
    buttons = d.choices.map((choice, i) => dialogButton((i < 9 ? (i + 1) + ' ' : '') + choice, choice));
  } else if (d.kind === 'number') {
    const field = element('input');
    field.id = 'dialog-number';
    field.inputMode = 'decimal';
    field.maxLength = 32;
    field.autocomplete = 'off';
    const ok = dialogButton('OK (Enter)', '');
    ok.addEventListener('click', () => answerDialog(field.value.trim()));
    buttons = [field, element('span', d.unit), ok];
    focused = field;
  } else {
    buttons = [dialogButton(d.kind === 'fault' ? 'Go on (Enter)' : 'OK (Enter)', 'confirmed')];
  }
  byId('dialog-buttons').replaceChildren(...buttons);
  cover.hidden = false;
  (focused || buttons[0]).focus();
}

async function answerDialog(answer) {
  const d = state && state.dialog;
  if (!d || !d.open || answering === d.id) return;
  answering = d.id;
  for (const b of byId('dialog-buttons').children) b.disabled = true;
  if (answer === '' || !(await post('answer', { dialog: d.id, answer: answer }))) {
    answering = 0;
    for (const b of byId('dialog-buttons').children) b.disabled = false;
    if (answer !== '') byId('dialog-step').textContent = d.step + ': ' + byId('message').textContent;
  }
}

function renderControls() {
  const waiting = !state.inUnit && !state.dialog.open;
  const serial = byId('serial');
  serial.disabled = !waiting;
  byId('start').disabled = !waiting;
  byId('stop').disabled = !state.inUnit || state.stopping;
  if (waiting && document.activeElement !== serial) serial.focus();
}

function takeSamples() {
  if (state.unit !== unitShown) {
    unitShown = state.unit;
    samples = [];
    lastSample = 0;
  }
  state.samples.forEach((s, i) => {
    const number = state.sampleFrom + i + 1;
    if (number > lastSample) {
      samples.push(s);
      lastSample = number;
    }
  });
  const newest = samples.length ? samples[samples.length - 1][0] : 0;
  let old = 0;
  while (old < samples.length && samples[old][0] < newest - plotSeconds) old++;
  if (old > 0) samples.splice(0, old);
  plotDirty = true;
}

function render() {
  renderStation();
  renderBand();
  renderFailures();
  renderSteps();
  renderLive();
  renderSession();
  renderDialog();
  renderControls();
  takeSamples();
}

// Strokes (0 to 1) above, pitch and roll in degrees below, over the last
// plotSeconds of the unit.
function drawPlot() {
  requestAnimationFrame(drawPlot);
  if (!plotDirty) return;
  plotDirty = false;
  plotsDrawn++;
  const canvas = byId('plot');
  const g = canvas.getContext('2d');
  const w = canvas.width;
  const h = canvas.height;
  const half = h / 2;
  g.clearRect(0, 0, w, h);
  g.strokeStyle = '#ccc';
  g.beginPath();
  g.moveTo(0, half);
  g.lineTo(w, half);
  g.stroke();
  if (samples.length === 0) return;
  const newest = samples[samples.length - 1][0];
  const from = newest - plotSeconds;
  let degrees = 1;
  for (const s of samples) degrees = Math.max(degrees, Math.abs(s[4]) || 0, Math.abs(s[5]) || 0);
  const x = (t) => ((t - from) / plotSeconds) * w;
  const strokeY = (v) => half - 4 - v * (half - 8);
  const poseY = (v) => half + half / 2 - (v / degrees) * (half / 2 - 4);
  for (let k = 1; k <= 5; k++) {
    g.strokeStyle = colours[k - 1];
    g.lineWidth = 2;
    g.beginPath();
    let drawing = false;
    for (const s of samples) {
      if (s[k] === null) {
        drawing = false;
        continue;
      }
      const y = k <= 3 ? strokeY(s[k]) : poseY(s[k]);
      if (drawing) g.lineTo(x(s[0]), y); else g.moveTo(x(s[0]), y);
      drawing = true;
    }
    g.stroke();
  }
  g.fillStyle = '#555';
  g.fillText('strokes 0..1', 4, 12);
  g.fillText('pose ±' + degrees.toPrecision(3) + ' deg', 4, half + 12);
}

function connect() {
  const events = new EventSource('events');
  events.onopen = () => {
    byId('connection').textContent = 'connected';
    byId('connection').className = 'up';
  };
  events.onmessage = (event) => {
    state = JSON.parse(event.data);
    render();
  };
  events.onerror = () => {
    byId('connection').textContent = 'reconnecting';
    byId('connection').className = 'down';
    // A new stream starts with the whole state and the unit's samples again.
    unitShown = -1;
  };
}

byId('serial-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const serial = byId('serial').value.trim();
  if (!serial) return;
  say('');
  if (await post('serial', { serial: serial })) byId('serial').value = '';
});

byId('stop').addEventListener('click', () => post('stop', {}));

document.addEventListener('keydown', (event) => {
  if (!state || !state.dialog.open) return;
  const d = state.dialog;
  const key = event.key.toLowerCase();
  let answer = '';
  if (d.kind === 'ask') answer = key === 'y' ? 'yes' : key === 'n' ? 'no' : '';
  else if (d.kind === 'choice') answer = /^[1-9]$/.test(key) ? d.choices[Number(key) - 1] || '' : '';
  else if (d.kind === 'number') answer = key === 'enter' ? byId('dialog-number').value.trim() : '';
  else answer = key === 'enter' ? 'confirmed' : '';
  if (!answer) return;
  event.preventDefault();
  answerDialog(answer);
});

connect();
requestAnimationFrame(drawPlot);
