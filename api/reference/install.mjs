// Puts the reference page's renderer among the front end's files
// (backend/static/reference/), beside the app's bundle but never in it.
// Run after the front end's build, which empties that folder.
import { copyFileSync, mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const renderer = resolve(here, '../node_modules/swagger-ui-dist');
const target = resolve(here, '../../backend/static/reference');
mkdirSync(target, { recursive: true });
for (const file of ['swagger-ui-bundle.js', 'swagger-ui.css', 'LICENSE', 'NOTICE'])
  copyFileSync(join(renderer, file), join(target, file));
copyFileSync(join(here, 'start.js'), join(target, 'start.js'));
