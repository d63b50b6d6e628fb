// Small SVG charts beside the tables: a column chart with lines over it, and ranked horizontal bars.
// Drawn here rather than with a library: the two shapes the screens need are a few dozen lines.
import { yen } from '../lib/format';

export interface Series {
  name: string;
  color: string;
  values: number[];
  kind: 'bar' | 'line';
}

const W = 640;
const H = 220;
const PAD = { l: 64, r: 12, t: 12, b: 28 };

// Round axis steps (1, 2, 5 × 10ⁿ) so the grid lines fall on figures people read easily.
function niceStep(span: number, lines: number): number {
  const raw = span / lines || 1;
  const p = Math.pow(10, Math.floor(Math.log10(raw)));
  return [1, 2, 5, 10].map((m) => m * p).find((s) => s >= raw) ?? 10 * p;
}

// Axis figures in the units people say aloud: 2億, 3,500万.
const short = (n: number) =>
  Math.abs(n) >= 1e8
    ? `${(n / 1e8).toLocaleString('ja-JP', { maximumFractionDigits: 1 })}億`
    : Math.abs(n) >= 1e4
      ? `${Math.round(n / 1e4).toLocaleString('ja-JP')}万`
      : n.toLocaleString('ja-JP');

export function TrendChart(props: { labels: string[]; series: Series[]; title: string }) {
  const all = props.series.flatMap((s) => s.values);
  const max = Math.max(0, ...all);
  const min = Math.min(0, ...all);
  if (max === 0 && min === 0) return <p class="hint chart-empty">この期間の金額はまだありません</p>;
  const step = niceStep(max - min, 4);
  const top = Math.ceil(max / step) * step || step;
  const bottom = Math.floor(min / step) * step;
  const n = props.labels.length;
  const iw = W - PAD.l - PAD.r;
  const ih = H - PAD.t - PAD.b;
  const y = (v: number) => PAD.t + ((top - v) / (top - bottom)) * ih;
  const slot = iw / Math.max(1, n);
  const x = (i: number) => PAD.l + slot * (i + 0.5);
  const bars = props.series.filter((s) => s.kind === 'bar');
  const bw = Math.min(28, (slot * 0.7) / Math.max(1, bars.length));
  const ticks: number[] = [];
  for (let v = bottom; v <= top + step / 2; v += step) ticks.push(v);

  return (
    <figure class="chart">
      <svg viewBox={`0 0 ${W} ${H}`} role="img" aria-label={props.title}>
        {ticks.map((t) => (
          <g key={t}>
            <line x1={PAD.l} x2={W - PAD.r} y1={y(t)} y2={y(t)} class={t === 0 ? 'axis' : 'grid-line'} />
            <text x={PAD.l - 6} y={y(t) + 4} text-anchor="end" class="tick">
              {short(t)}
            </text>
          </g>
        ))}
        {bars.map((s, si) =>
          s.values.map((v, i) => (
            <rect
              key={`${s.name}${i}`}
              x={x(i) - (bw * bars.length) / 2 + si * bw}
              y={Math.min(y(v), y(0))}
              width={bw - 2}
              height={Math.abs(y(v) - y(0))}
              fill={s.color}
            >
              <title>{`${props.labels[i]} ${s.name} ${yen(v)}`}</title>
            </rect>
          )),
        )}
        {props.series
          .filter((s) => s.kind === 'line')
          .map((s) => (
            <g key={s.name}>
              <polyline fill="none" stroke={s.color} stroke-width="2" points={s.values.map((v, i) => `${x(i)},${y(v)}`).join(' ')} />
              {s.values.map((v, i) => (
                <circle key={i} cx={x(i)} cy={y(v)} r="3" fill={s.color}>
                  <title>{`${props.labels[i]} ${s.name} ${yen(v)}`}</title>
                </circle>
              ))}
            </g>
          ))}
        {props.labels.map((l, i) => (
          <text key={i} x={x(i)} y={H - 8} text-anchor="middle" class="tick">
            {l}
          </text>
        ))}
      </svg>
      <figcaption class="legend">
        {props.series.map((s) => (
          <span key={s.name}>
            <i style={{ background: s.color }} />
            {s.name}
          </span>
        ))}
      </figcaption>
    </figure>
  );
}

// The largest items first, each bar scaled to the largest magnitude.
export function RankBars(props: { items: { label: string; value: number }[]; title: string; max?: number; color?: string }) {
  const items = [...props.items].sort((a, b) => b.value - a.value).slice(0, props.max ?? 10);
  const peak = Math.max(1, ...items.map((i) => Math.abs(i.value)));
  return (
    <figure class="chart rank" aria-label={props.title}>
      <figcaption class="chart-title">{props.title}</figcaption>
      {items.map((i) => (
        <div class="rank-row" key={i.label}>
          <span class="rank-label" title={i.label}>
            {i.label || '（未設定）'}
          </span>
          <span class="rank-bar">
            <span style={{ width: `${(Math.abs(i.value) / peak) * 100}%`, background: i.value < 0 ? 'var(--danger)' : props.color ?? 'var(--accent)' }} />
          </span>
          <span class="rank-value num">{yen(i.value)}</span>
        </div>
      ))}
    </figure>
  );
}
