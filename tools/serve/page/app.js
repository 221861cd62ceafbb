// The station's page: the line and engine, barcodes as they come (the
// server's event stream), and the engine's settings with their changes.
'use strict';

// The token comes in the address's fragment, which no request carries.
const token = new URLSearchParams(location.hash.slice(1)).get('token') || '';
const kBarcodesShown = 50;
// The catalogue's groups in the order a technician looks for them.
const kGroupOrder = ['reading', 'symbology', 'delivery', 'feedback', 'engine'];

function $(id) { return document.getElementById(id); }

function element(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined) e.textContent = text;
  return e;
}

async function getJson(path) {
  const response = await fetch(path, { cache: 'no-store' });
  return response.json();
}

// A change: the answer's status and body, a refusal's reason among them.
async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Ovscan-Token': token },
    body: JSON.stringify(body || {}),
  });
  let answer = {};
  try { answer = await response.json(); } catch (e) { answer = { refused: 'no answer the page understands' }; }
  return { status: response.status, answer };
}

function showLine(state, why) {
  const line = $('line');
  line.className = state === 'lost' ? 'lost' : 'up';
  line.textContent = state === 'lost' ? 'lost' + (why ? ': ' + why : '') : state === 'back' ? 'back' : 'up';
}

function showBarcode(barcode) {
  const item = element('li', 'barcode');
  item.dataset.text = barcode.text;
  item.appendChild(element('span', 'text', barcode.text));
  item.appendChild(element('span', 'symbology', barcode.name + ' (' + barcode.symbology + ')'));
  const time = element('time', '', new Date(barcode.time).toLocaleTimeString());
  time.dateTime = barcode.time;
  item.appendChild(time);
  const bytes = element('details');
  bytes.appendChild(element('summary', '', 'bytes'));
  bytes.appendChild(element('code', 'raw', barcode.raw.replace(/(..)/g, '$1 ').trim()));
  item.appendChild(bytes);
  const list = $('barcodes');
  list.insertBefore(item, list.firstChild);
  while (list.children.length > kBarcodesShown) list.removeChild(list.lastChild);
}

function subscribe() {
  const events = new EventSource('/events');
  events.onopen = () => { $('stream').textContent = 'live: each barcode appears as it is read'; };
  events.onerror = () => { $('stream').textContent = 'the server is not answering; trying again…'; };
  events.addEventListener('barcode', (e) => showBarcode(JSON.parse(e.data)));
  // A page left for another keeps no stream open: a browser has six
  // connections to a server, and a page kept for the back button would hold one.
  window.addEventListener('pagehide', () => events.close());
  window.addEventListener('pageshow', (e) => { if (e.persisted) location.reload(); });
  events.addEventListener('progress', (e) => {
    const progress = JSON.parse(e.data);
    $('profile-progress').textContent = progress.what + ': ' + progress.done + ' of ' + progress.total;
  });
  events.addEventListener('line', (e) => {
    const line = JSON.parse(e.data);
    showLine(line.state, line.why);
    if (line.state === 'back') reloadValues();
  });
}

// The profile library's outcomes as the page says them.
const kOutcomeWords = {
  read: 'read', set: 'taken', unchanged: 'unchanged', would_set: 'would set', refused: 'refused',
  not_read_back: 'not taken', no_answer: 'no answer',
};

function resultText(outcome) {
  const parts = [kOutcomeWords[outcome.result] + (outcome.status ? ' (' + outcome.status + ')' : '')];
  if (outcome.now !== null && outcome.now !== undefined) parts.push('reads ' + outcome.now);
  if (outcome.result !== 'set' && outcome.range) parts.push(outcome.range);
  else if (outcome.result !== 'set' && outcome.message) parts.push(outcome.message);
  return parts.join('; ');
}

async function change(setting, input, cell, current) {
  cell.className = 'result';
  cell.textContent = 'writing…';
  const { status, answer } = await post('/api/set', { command: setting.command, value: input.value.trim() });
  if (status !== 200) {
    cell.className = 'result refused';
    cell.textContent = 'refused (' + status + '): ' + answer.refused;
    return;
  }
  cell.className = 'result ' + (answer.result === 'set' ? 'taken' : 'refused');
  cell.textContent = resultText(answer);
  if (answer.now !== null && answer.now !== undefined) current.textContent = answer.now;
}

function settingRow(setting) {
  const row = element('tr');
  row.id = 'setting-' + setting.command;
  row.appendChild(element('td', 'command', setting.command));
  const what = element('td', 'title', setting.title || '—');
  row.appendChild(what);
  row.appendChild(element('td', 'values', setting.values));
  const current = element('td', 'value', setting.readable ? '…' : '');
  row.appendChild(current);
  const edit = element('td', 'edit');
  const cell = element('span', 'result');
  if (setting.readable) {
    const input = element('input', 'new');
    input.setAttribute('aria-label', 'new value of ' + setting.command);
    const button = element('button', 'set', 'Set');
    button.type = 'button';
    button.addEventListener('click', () => change(setting, input, cell, current));
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') button.click(); });
    edit.append(input, ' ', button, ' ');
  }
  edit.appendChild(cell);
  row.appendChild(edit);
  return row;
}

function groupKey(setting) {
  return setting.group === 'symbology' ? 'symbology:' + setting.groupName : setting.group;
}

function showCatalogue(catalogue) {
  const groups = new Map();
  for (const setting of catalogue) {
    if (!groups.has(groupKey(setting))) groups.set(groupKey(setting), []);
    groups.get(groupKey(setting)).push(setting);
  }
  const keys = [...groups.keys()].sort((a, b) => {
    const rank = (k) => kGroupOrder.indexOf(k.split(':')[0]);
    return rank(a) - rank(b) || a.localeCompare(b);
  });
  const root = $('settings');
  for (const key of keys) {
    const box = element('details', 'group');
    box.id = 'group-' + key.replace(/[^A-Za-z0-9]+/g, '-');
    const groupName = groups.get(key)[0].groupName;
    box.dataset.groupName = groupName;
    // The engine is asked a group's values when the group is first opened.
    box.addEventListener('toggle', () => { if (box.open && !box.dataset.values) loadValues(box); });
    box.appendChild(element('summary', '', key.replace(/^symbology:/, '')));
    const table = element('table');
    const head = element('thead');
    const headRow = element('tr');
    for (const title of ['Command', 'Setting', 'Takes', 'Value', 'Change']) headRow.appendChild(element('th', '', title));
    head.appendChild(headRow);
    table.appendChild(head);
    const body = element('tbody');
    for (const setting of groups.get(key)) body.appendChild(settingRow(setting));
    table.appendChild(body);
    box.appendChild(table);
    root.appendChild(box);
  }
}

// Reads the values of one group's settings from the engine.
async function loadValues(box) {
  box.dataset.values = 'reading';
  const values = await getJson('/api/values?group=' + encodeURIComponent(box.dataset.groupName));
  for (const [command, read] of Object.entries(values)) {
    const row = $('setting-' + command);
    if (!row) continue;
    row.querySelector('td.value').textContent = read.value !== null ? read.value : '(' + read.status + ')';
  }
  box.dataset.values = 'read';
}

// After the line came back the engine may hold other values: the open groups are read again.
function reloadValues() {
  for (const box of document.querySelectorAll('details.group')) {
    delete box.dataset.values;
    if (box.open) loadValues(box);
  }
}

function showValue(value) {
  if (value === undefined || value === null) return '';
  if (typeof value === 'object') return 'mode ' + value.mode + ', ' + value.ms + ' ms';
  return String(value);
}

// The apply's table: every setting the profile holds, with what became of it.
function showApplyTable(report) {
  const box = $('apply-table');
  box.textContent = '';
  const counts = Object.entries(report.counts).filter(([, n]) => n > 0).map(([k, n]) => n + ' ' + kOutcomeWords[k]);
  const summary = element('p', 'result ' + (report.ok ? 'taken' : 'refused'),
    (report.dry_run ? 'dry run: ' : '') + (counts.join(', ') || 'nothing to do'));
  summary.id = 'apply-summary';
  box.appendChild(summary);
  for (const warning of report.warnings) box.appendChild(element('p', 'result refused', warning));
  if (report.stopped) box.appendChild(element('p', 'result refused', 'stopped: ' + report.stop_reason));
  const table = element('table');
  const head = element('tr');
  for (const title of ['Setting', 'Result', 'Was', 'Wanted', 'Now', 'Note']) head.appendChild(element('th', '', title));
  table.appendChild(head);
  for (const entry of report.entries) {
    const row = element('tr', 'entry ' + entry.result);
    row.dataset.setting = entry.setting;
    row.dataset.result = entry.result;
    row.appendChild(element('td', 'command', entry.setting));
    row.appendChild(element('td', 'result ' + (entry.result === 'refused' || entry.result === 'not_read_back' ||
      entry.result === 'no_answer' ? 'refused' : 'taken'), kOutcomeWords[entry.result] +
      (entry.status && entry.result === 'refused' ? ' (' + entry.status + ')' : '')));
    row.appendChild(element('td', 'value', showValue(entry.before)));
    row.appendChild(element('td', 'value', showValue(entry.wanted)));
    row.appendChild(element('td', 'value', showValue(entry.after)));
    row.appendChild(element('td', 'values', entry.result === 'refused' && entry.range ? entry.range : entry.message || ''));
    table.appendChild(row);
  }
  box.appendChild(table);
}

async function downloadProfile() {
  const note = $('profile-note');
  note.className = 'note';
  note.textContent = 'reading every setting from the engine…';
  const response = await fetch('/api/profile', { cache: 'no-store' });
  const text = await response.text();
  if (response.status !== 200) {
    note.className = 'result refused';
    note.textContent = 'refused (' + response.status + '): ' + JSON.parse(text).refused;
    return;
  }
  const link = element('a');
  link.href = URL.createObjectURL(new Blob([text], { type: 'application/json' }));
  link.download = 'engine-profile.json';
  document.body.appendChild(link);
  link.click();
  link.remove();
  note.className = 'result taken';
  note.textContent = 'saved: engine-profile.json (' + Object.keys(JSON.parse(text).engine).length + ' settings)';
  document.body.dataset.profile = text;
}

async function applyProfile() {
  const file = $('profile-file').files[0];
  const note = $('profile-note');
  if (!file) {
    note.className = 'result refused';
    note.textContent = 'choose a profile file first';
    return;
  }
  note.className = 'note';
  note.textContent = 'applying ' + file.name + '…';
  $('apply-table').textContent = '';
  const query = '?dry_run=' + ($('profile-dry-run').checked ? 1 : 0) + '&force=' + ($('profile-force').checked ? 1 : 0);
  const response = await fetch('/api/profile/apply' + query, {
    method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Ovscan-Token': token }, body: await file.text(),
  });
  let answer = {};
  try { answer = await response.json(); } catch (e) { answer = { refused: 'no answer the page understands' }; }
  if (response.status !== 200) {
    note.className = 'result refused';
    note.textContent = 'refused (' + response.status + '): ' + answer.refused;
    for (const problem of answer.problems || []) $('apply-table').appendChild(element('p', 'result refused problem', problem));
    return;
  }
  note.className = 'note';
  note.textContent = file.name + ':';
  showApplyTable(answer);
  reloadValues();
}

async function start() {
  $('token-note').hidden = token !== '';
  $('trigger').addEventListener('click', async () => {
    const { status, answer } = await post('/api/trigger');
    $('trigger-result').className = 'result ' + (status === 200 ? 'taken' : 'refused');
    $('trigger-result').textContent = status === 200 ? 'pulled' : 'refused (' + status + '): ' + answer.refused;
  });
  $('profile-download').addEventListener('click', downloadProfile);
  $('profile-apply').addEventListener('click', applyProfile);
  subscribe();
  const state = await getJson('/api/state');
  showLine(state.line, state.why);
  $('port').textContent = state.port;
  $('engine').textContent = state.version || '(no answer)';
  showCatalogue(await getJson('/api/catalogue'));
  $('settings-note').textContent = 'open a group to read its values from the engine';
  $('group-reading').open = true;
}

start();
