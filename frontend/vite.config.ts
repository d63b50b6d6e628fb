import { defineConfig } from 'vite';
import preact from '@preact/preset-vite';

export default defineConfig({
  plugins: [preact()],
  build: {
    // The server serves this folder as its front end.
    outDir: '../backend/static',
    emptyOutDir: true,
    assetsDir: 'assets',
    target: 'es2020',
  },
  server: {
    port: 5173,
    proxy: { '/api': `http://127.0.0.1:${process.env.QUORVEL_PORT ?? '8000'}` },
  },
  test: {
    include: ['src/**/*.test.ts'],
  },
});
