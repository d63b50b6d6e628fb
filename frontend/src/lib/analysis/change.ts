// How a figure moved since last month, in words and a mark people read at a glance.

export interface Change {
  text: string;
  dir: 'up' | 'down' | 'flat' | 'none';
}

// `pct` is the server's change in percent, null when last month had nothing to compare with.
export function changeOf(pct: number | null | undefined): Change {
  if (pct === null || pct === undefined || !Number.isFinite(pct)) return { text: '前月比 —', dir: 'none' };
  if (pct > 0) return { text: `前月比 ▲ ${pct.toFixed(1)}%`, dir: 'up' };
  if (pct < 0) return { text: `前月比 ▼ ${Math.abs(pct).toFixed(1)}%`, dir: 'down' };
  return { text: '前月比 ± 0.0%', dir: 'flat' };
}
