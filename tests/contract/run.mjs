// The API's contract test: a real server over a fresh data folder, walked
// route by route. Every answer is validated against the document the
// server itself serves (GET /api/openapi.json); every route of the router's
// own table (`quorvel --list-routes`) must be in the document and have a
// case with its main answer, and every route of the document must be in
// the router.
//
// Cases live in cases/*.mjs, one file per group of routes, run in the
// order of their names. Each file's default export is
//   { setup?: async (t) => void, cases: [Case, ...] }
// and a Case is
//   { route: 'GET /api/masters/customers',     the router's pattern
//     path?: '/api/...' or (ctx) => '/api/...', default: the pattern itself
//     as?: 'admin' | 'user' | 'none',          whose session (default admin)
//     query?: {...} or (ctx) => {...},
//     body?: value or (ctx) => value,          sent as JSON
//     form?: (ctx) => FormData,                sent as multipart
//     raw?: { type, text },                    a body sent as it is
//     headers?: {...} or (ctx) => {...},       further request headers
//     status: 200,
//     check?: (answer, ctx) => void }          further assertions; may fill ctx
// `t` of setup: { api(method, path, body, as), call(method, path, options), ctx }.
// Each file seeds what it needs itself: the files share one database, but
// no file counts on another's records.
//
// Beside the written cases, every guarded route is called once without a
// session (401), every administrator's route once as a plain user (403),
// and every route that takes JSON once with a body of another type (415),
// once with one too large (413) and, where the document requires members,
// once with an empty object (422).
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, readdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { inspect } from 'node:util';

const HERE = dirname(fileURLToPath(import.meta.url));
const ROOT = resolve(HERE, '../..');
const require = createRequire(join(ROOT, 'api', 'package.json'));
const Ajv2020 = require('ajv/dist/2020').default;
const addFormats = require('ajv-formats').default;

// Routes whose document and cases are still being written elsewhere: their
// gaps are reported, not failed. Empty this list once they have landed.
const PENDING = [];
const pending = (pattern) => PENDING.some((p) => pattern === p || pattern.startsWith(p + '/'));

const INITIAL_PIN = '4826';
// The largest JSON body the server takes on any route but the log-in.
const JSON_BODY_MAX_BYTES = 1024 * 1024;
const ADMIN_PIN = '7391';
const USER_PIN = '5402';

// ---- the server ---------------------------------------------------------

const binary = process.env.QUORVEL_BINARY ?? join(ROOT, 'build', 'quorvel');
const runner = process.env.QUORVEL_BINARY_RUNNER;
if (!existsSync(binary)) {
  console.error(`${binary} is missing; build the server first`);
  process.exit(2);
}

function routeTable() {
  const out = execFileSync(runner || binary, runner ? [binary, '--list-routes'] : ['--list-routes'], {
    encoding: 'utf8',
  });
  return out.split(/\r?\n/).filter((l) => /^(GET|POST|PUT|PATCH|DELETE) \//.test(l));
}

function freePort() {
  return new Promise((ok, fail) => {
    const s = createServer();
    s.once('error', fail);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => ok(port));
    });
  });
}

async function startServer() {
  const data = mkdtempSync(join(tmpdir(), 'quorvel-contract-'));
  const port = await freePort();
  const log = [];
  const proc = spawn(runner || binary, runner ? [binary] : [], {
    env: { ...process.env, QUORVEL_DATA_DIR: data, QUORVEL_PORT: String(port), QUORVEL_HOST: '127.0.0.1', QUORVEL_INITIAL_PIN: INITIAL_PIN },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  proc.stdout.on('data', (d) => log.push(String(d)));
  proc.stderr.on('data', (d) => log.push(String(d)));
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    if (proc.exitCode !== null) throw new Error(`server exited with ${proc.exitCode}:\n${log.join('')}`);
    try {
      if ((await fetch(`${base}/api/health`)).ok) break;
    } catch { /* not listening yet */ }
    if (i > 600) throw new Error('server did not become healthy');
    await new Promise((r) => setTimeout(r, 50));
  }
  const stop = async () => {
    proc.kill('SIGTERM');
    await new Promise((r) => (proc.exitCode !== null ? r() : proc.once('exit', r)));
    rmSync(data, { recursive: true, force: true });
  };
  return { base, stop, log: () => log.join('') };
}

// ---- calling ------------------------------------------------------------

const tokens = { none: null };
let base;

async function call(method, path, { as = 'admin', query, body, form, raw, headers: extra } = {}) {
  const url = new URL(base + path);
  for (const [k, v] of Object.entries(query ?? {})) {
    if (Array.isArray(v)) v.forEach((x) => url.searchParams.append(k, String(x)));
    else if (v !== undefined) url.searchParams.set(k, String(v));
  }
  const headers = { ...extra };
  if (tokens[as]) headers['X-Session-Token'] = tokens[as];
  let payload;
  if (form) payload = form;
  else if (raw) { headers['Content-Type'] = raw.type; payload = raw.text; }
  else if (body !== undefined) { headers['Content-Type'] = 'application/json'; payload = JSON.stringify(body); }
  const r = await fetch(url, { method, headers, body: payload });
  const type = (r.headers.get('content-type') ?? '').split(';')[0].trim();
  const text = await r.text();
  let json;
  if (type === 'application/json') {
    try { json = JSON.parse(text); } catch { json = undefined; }
  }
  return { status: r.status, type, text, json, headers: r.headers };
}

// A call that must succeed (seeding, log-ins): its answer's JSON.
async function api(method, path, body, as = 'admin') {
  const r = await call(method, path, { as, body });
  if (r.status >= 300) throw new Error(`${method} ${path}: ${r.status} ${r.text}`);
  return r.json ?? r.text;
}

// ---- the document -------------------------------------------------------

const pointer = (...parts) => parts.map((p) => String(p).replaceAll('~', '~0').replaceAll('/', '~1')).join('/');

function at(doc, ptr) {
  let node = doc;
  for (const part of ptr.replace(/^#\//, '').split('/')) {
    node = node?.[part.replaceAll('~1', '/').replaceAll('~0', '~')];
  }
  return node;
}

// The operation's answer of `status` and the pointer to it, through a
// shared answer's $ref.
function answerOf(doc, pattern, method, status) {
  let ptr = `#/${pointer('paths', pattern, method.toLowerCase(), 'responses', String(status))}`;
  let node = at(doc, ptr);
  while (node?.$ref) { ptr = node.$ref; node = at(doc, ptr); }
  return node ? { node, ptr } : null;
}

const KEYWORDS = new Set([
  '$ref', '$id', '$defs', '$comment', '$schema', 'type', 'enum', 'const', 'properties', 'required',
  'additionalProperties', 'patternProperties', 'propertyNames', 'items', 'prefixItems', 'contains', 'minItems',
  'maxItems', 'uniqueItems', 'minLength', 'maxLength', 'pattern', 'format', 'minimum', 'maximum',
  'exclusiveMinimum', 'exclusiveMaximum', 'multipleOf', 'allOf', 'anyOf', 'oneOf', 'not', 'if', 'then', 'else',
  'description', 'title', 'default', 'examples', 'example', 'deprecated', 'readOnly', 'writeOnly',
  'minProperties', 'maxProperties', 'contentMediaType', 'unevaluatedProperties',
]);

// The validator forgives unknown words in a schema (the document is not a
// schema itself); a misspelt keyword would silently check nothing.
function lintSchema(schema, where, faults) {
  if (typeof schema !== 'object' || schema === null || Array.isArray(schema)) return;
  for (const [key, value] of Object.entries(schema)) {
    if (!KEYWORDS.has(key) && !key.startsWith('x-')) faults.push(`${where}: unknown schema keyword "${key}"`);
    if (['properties', '$defs', 'patternProperties'].includes(key))
      for (const [name, sub] of Object.entries(value ?? {})) lintSchema(sub, `${where}.${name}`, faults);
    else if (['allOf', 'anyOf', 'oneOf', 'prefixItems'].includes(key))
      (value ?? []).forEach((sub, i) => lintSchema(sub, `${where}.${key}[${i}]`, faults));
    else if (['items', 'not', 'if', 'then', 'else', 'contains', 'additionalProperties', 'propertyNames'].includes(key))
      lintSchema(value, `${where}.${key}`, faults);
  }
  if (schema.required && schema.properties)
    for (const name of schema.required)
      if (!(name in schema.properties)) faults.push(`${where}: required "${name}" is not among its properties`);
}

function lintDocument(doc) {
  const faults = [];
  for (const [name, s] of Object.entries(doc.components?.schemas ?? {})) lintSchema(s, `schemas.${name}`, faults);
  const media = (content, where) => {
    for (const [type, m] of Object.entries(content ?? {})) lintSchema(m.schema, `${where} ${type}`, faults);
  };
  for (const [name, r] of Object.entries(doc.components?.responses ?? {})) media(r.content, `responses.${name}`);
  for (const [path, item] of Object.entries(doc.paths ?? {})) {
    for (const [method, op] of Object.entries(item)) {
      const where = `${method.toUpperCase()} ${path}`;
      if (!op.operationId) faults.push(`${where}: no operationId`);
      if (!op.responses) faults.push(`${where}: no responses`);
      const parameters = (op.parameters ?? []).map((p) => (p.$ref ? at(doc, p.$ref) : p));
      for (const p of parameters) if (p?.schema) lintSchema(p.schema, `${where} ?${p.name}`, faults);
      media(op.requestBody?.content, `${where} request`);
      for (const [status, r] of Object.entries(op.responses ?? {})) media(r.content, `${where} ${status}`);
      const named = [...path.matchAll(/\{(\w+)\}/g)].map((m) => m[1]);
      for (const n of named)
        if (!parameters.some((p) => p?.in === 'path' && p.name === n))
          faults.push(`${where}: path parameter {${n}} is not described`);
    }
  }
  return faults;
}

// ---- the run --------------------------------------------------------------

// Whether the operation's JSON body must hold some member.
function requiresMembers(doc, op) {
  let schema = op.requestBody?.content?.['application/json']?.schema;
  while (schema?.$ref) schema = at(doc, schema.$ref);
  return Boolean(schema?.required?.length || schema?.minProperties);
}

// The smallest body the document allows: only the required members, each
// of the simplest value of its type. Undefined where a rule (a pattern, a
// list that may not be empty, a choice of forms) needs more thought.
function minimal(doc, schema) {
  while (schema?.$ref) schema = at(doc, schema.$ref);
  if (!schema || schema.pattern || schema.anyOf || schema.oneOf || schema.minItems || schema.minProperties) return undefined;
  if ('const' in schema) return schema.const;
  if (schema.enum) return schema.enum[0];
  const type = Array.isArray(schema.type) ? schema.type.find((t) => t !== 'null') : schema.type;
  switch (type) {
    case 'object': {
      const out = {};
      for (const name of schema.required ?? []) {
        const value = minimal(doc, schema.properties?.[name]);
        if (value === undefined) return undefined;
        out[name] = value;
      }
      return out;
    }
    case 'array': return [];
    case 'string': return 'x'.repeat(Math.max(1, schema.minLength ?? 1));
    case 'integer': case 'number': return Math.max(1, schema.minimum ?? 1);
    case 'boolean': return false;
    default: return undefined;
  }
}

function patternRegex(pattern) {
  const body = pattern.replace(/[.*+?^$()|[\]\\]/g, '\\$&').replace(/\{\w+\}/g, '[^/]+');
  return new RegExp(`^${body}$`);
}

const failures = [];
const fail = (where, msg) => failures.push(`${where}: ${msg}`);

function checkAnswer(doc, ajv, route, r, where) {
  const [method, pattern] = route.split(' ');
  const answer = answerOf(doc, pattern, method, r.status);
  if (!answer) return fail(where, `answer ${r.status} is not in the document (body: ${r.text.slice(0, 300)})`);
  const content = answer.node.content;
  if (!content) {
    if (r.text.length) fail(where, `answer ${r.status} is documented without a body, but has one`);
    return;
  }
  if (!(r.type in content))
    return fail(where, `answer ${r.status} is ${r.type || 'untyped'}; documented: ${Object.keys(content).join(', ')}`);
  if (r.type !== 'application/json') return;
  if (r.json === undefined) return fail(where, `answer ${r.status} is not JSON: ${r.text.slice(0, 200)}`);
  if (!content[r.type].schema) return;
  const validate = ajv.getSchema(`doc${answer.ptr}/${pointer('content', r.type, 'schema')}`);
  if (!validate(r.json))
    fail(where, `answer ${r.status} does not match the document:\n${ajv.errorsText(validate.errors, { separator: '\n' })
      .split('\n').map((l) => '      ' + l).join('\n')}\n      body: ${r.text.slice(0, 400)}`);
}

function checkRequest(doc, ajv, route, body, where) {
  const [method, pattern] = route.split(' ');
  const base = `#/${pointer('paths', pattern, method.toLowerCase(), 'requestBody')}`;
  let node = at(doc, base);
  if (!node) return fail(where, 'sends a body, but the document describes none');
  if (!node.content?.['application/json']?.schema) return;
  const validate = ajv.getSchema(`doc${base}/${pointer('content', 'application/json', 'schema')}`);
  if (!validate(body)) fail(where, `the request body does not match the document: ${ajv.errorsText(validate.errors)}`);
}

async function main() {
  const table = routeTable();
  const server = await startServer();
  base = server.base;
  let status = 0;
  try {
    const documentAnswer = await call('GET', '/api/openapi.json', { as: 'none' });
    if (documentAnswer.status !== 200) throw new Error(`GET /api/openapi.json: ${documentAnswer.status}`);
    const doc = documentAnswer.json;
    for (const f of lintDocument(doc)) fail('document', f);
    const ajv = new Ajv2020({ strict: false, allErrors: true });
    addFormats(ajv);
    ajv.addSchema(doc, 'doc');

    // Sessions: the administrator (past the first PIN change) and a plain user.
    const users = (await api('GET', '/api/auth/users', undefined, 'none')).users;
    const admin = users.find((u) => u.username === 'admin');
    tokens.first = (await api('POST', '/api/auth/login', { user_id: admin.id, pin: INITIAL_PIN }, 'none')).token;
    await api('POST', '/api/auth/change-pin', { current_pin: INITIAL_PIN, new_pin: ADMIN_PIN }, 'first');
    tokens.admin = (await api('POST', '/api/auth/login', { user_id: admin.id, pin: ADMIN_PIN }, 'none')).token;
    const staff = await api('POST', '/api/users', { username: 'staff', display_name: '担当 一郎', role: 'user', pin: USER_PIN });
    const first = (await api('POST', '/api/auth/login', { user_id: staff.id, pin: USER_PIN }, 'none')).token;
    tokens.staffFirst = first;
    await api('POST', '/api/auth/change-pin', { current_pin: USER_PIN, new_pin: '5403' }, 'staffFirst');
    tokens.user = (await api('POST', '/api/auth/login', { user_id: staff.id, pin: '5403' }, 'none')).token;

    // A restore ends every session; the cases after it sign in again.
    const signIn = async () => {
      tokens.admin = (await api('POST', '/api/auth/login', { user_id: admin.id, pin: ADMIN_PIN }, 'none')).token;
      tokens.user = (await api('POST', '/api/auth/login', { user_id: staff.id, pin: ctx.pins.user }, 'none')).token;
    };

    const documented = new Set();
    for (const [path, item] of Object.entries(doc.paths ?? {}))
      for (const method of Object.keys(item)) documented.add(`${method.toUpperCase()} ${path}`);
    const routed = new Set(table);
    const covered = new Map(); // route -> statuses seen
    const ctx = { adminId: admin.id, userId: staff.id, pins: { admin: ADMIN_PIN, user: '5403' }, tokens, signIn: () => signIn() };
    const t = { api, ctx, call };

    const files = readdirSync(join(HERE, 'cases')).filter((f) => f.endsWith('.mjs')).sort();
    for (const file of files) {
      const group = (await import(pathToFileURL(join(HERE, 'cases', file)))).default;
      try {
        if (group.setup) await group.setup(t);
      } catch (e) {
        fail(file, `setup failed: ${e.stack ?? e}`);
        continue;
      }
      for (const c of group.cases) {
        const value = (v) => (typeof v === 'function' ? v(ctx) : v);
        const path = value(c.path) ?? c.route.split(' ')[1];
        const where = `${file} ${c.route} → ${c.status}${c.name ? ` (${c.name})` : ''}`;
        if (!routed.has(c.route)) { fail(where, 'the router has no such route'); continue; }
        const [method, pattern] = c.route.split(' ');
        if (!patternRegex(pattern).test(path.split('?')[0])) { fail(where, `path ${path} is not of the route`); continue; }
        const body = value(c.body);
        if (body !== undefined && c.status < 300) checkRequest(doc, ajv, c.route, body, where);
        let r;
        try {
          r = await call(method, path, { as: c.as ?? 'admin', query: value(c.query), body, form: value(c.form), raw: c.raw, headers: value(c.headers) });
        } catch (e) {
          fail(where, `the call failed: ${e}`);
          continue;
        }
        if (r.status !== c.status) {
          fail(where, `answered ${r.status}: ${r.text.slice(0, 300)}`);
          continue;
        }
        if (!covered.has(c.route)) covered.set(c.route, new Set());
        covered.get(c.route).add(r.status);
        if (documented.has(c.route)) checkAnswer(doc, ajv, c.route, r, where);
        if (c.check) {
          try {
            await c.check(r.json ?? r.text, ctx, r);
          } catch (e) {
            fail(where, `check failed: ${e.message ?? inspect(e)}`);
          }
        }
      }
    }

    // Every guarded route without a session, every administrator's as a plain user.
    for (const route of table) {
      if (!documented.has(route)) continue;
      const [method, pattern] = route.split(' ');
      const op = doc.paths[pattern][method.toLowerCase()];
      const path = pattern.replace(/\{\w+\}/g, '1');
      const body = ['POST', 'PUT', 'PATCH'].includes(method) ? {} : undefined;
      const open = Array.isArray(op.security) && op.security.length === 0;
      if (!open) {
        const r = await call(method, path, { as: 'none', body });
        if (r.status !== 401) fail(`${route} without a session`, `answered ${r.status}: ${r.text.slice(0, 200)}`);
        else {
          checkAnswer(doc, ajv, route, r, `${route} without a session`);
          covered.get(route)?.add(401);
        }
      }
      // A JSON body of another type, and one over the size every JSON route
      // takes, are refused before the handler whatever the route.
      if (op.requestBody?.content?.['application/json'] && route !== 'POST /api/auth/login') {
        for (const [name, raw, status] of [
          ['as text', { type: 'text/plain', text: '{}' }, 415],
          ['too large', { type: 'application/json', text: `"${'x'.repeat(JSON_BODY_MAX_BYTES)}"` }, 413],
          // The document's required members are the server's: an empty object lacks them.
          ...(requiresMembers(doc, op) ? [['without its required members', { type: 'application/json', text: '{}' }, 422]] : []),
        ]) {
          const r = await call(method, path, { raw });
          if (r.status !== status) fail(`${route} ${name}`, `answered ${r.status}: ${r.text.slice(0, 200)}`);
          else {
            checkAnswer(doc, ajv, route, r, `${route} ${name}`);
            covered.get(route)?.add(status);
          }
        }
      }
      // ...and a body of just those members is not refused as invalid: no
      // member the document leaves optional is required by the server.
      const smallest = route !== 'POST /api/auth/login' && minimal(doc, op.requestBody?.content?.['application/json']?.schema);
      if (smallest) {
        const r = await call(method, path, { body: smallest });
        if (r.status === 422) fail(`${route} with only its required members`, `answered 422: ${r.text.slice(0, 300)}`);
        else if (r.status !== 401 && r.status !== 403) checkAnswer(doc, ajv, route, r, `${route} with only its required members`);
      }
      if (op['x-role'] === 'admin') {
        const r = await call(method, path, { as: 'user', body });
        if (r.status !== 403) fail(`${route} as a plain user`, `answered ${r.status}: ${r.text.slice(0, 200)}`);
        else {
          checkAnswer(doc, ajv, route, r, `${route} as a plain user`);
          covered.get(route)?.add(403);
        }
      }
    }

    const waiting = [];
    for (const route of table) {
      const [, pattern] = route.split(' ');
      const gaps = [];
      if (!documented.has(route)) gaps.push('not in the document');
      const seen = covered.get(route);
      if (!seen || ![...seen].some((s) => s < 300)) gaps.push('no case of its main answer');
      if (!gaps.length) continue;
      if (pending(pattern)) waiting.push(`${route}: ${gaps.join(', ')}`);
      else fail(route, gaps.join(', '));
    }
    for (const route of documented)
      if (!routed.has(route)) fail(route, 'in the document, but the router has no such route');

    // Documented answers no case has seen: reported, not failed (a server
    // failure, say, cannot always be brought about from outside).
    const unseen = [];
    for (const route of documented) {
      if (!routed.has(route) || pending(route.split(' ')[1])) continue;
      const [method, pattern] = route.split(' ');
      for (const status of Object.keys(doc.paths[pattern][method.toLowerCase()].responses ?? {}))
        if (!covered.get(route)?.has(Number(status))) unseen.push(`${route} → ${status}`);
    }
    console.log(`contract: ${table.length} routes, ${documented.size} documented, ${covered.size} with cases`);
    console.log(`contract: ${unseen.length} documented answers without a case${process.argv.includes('--unseen') ? ':' : ' (--unseen lists them)'}`);
    if (process.argv.includes('--unseen')) for (const u of unseen) console.log(`  unseen ${u}`);
    if (waiting.length) {
      console.log(`contract: ${waiting.length} routes pending (reported, not failed):`);
      for (const w of waiting) console.log(`  pending ${w}`);
    }
    if (failures.length) {
      console.log(`contract: ${failures.length} failures:`);
      for (const f of failures) console.log(`  FAIL ${f}`);
      status = 1;
    } else {
      console.log('contract: passed');
    }
  } catch (e) {
    console.error(e);
    console.error(server.log());
    status = 1;
  } finally {
    await server.stop();
  }
  process.exit(status);
}

await main();
