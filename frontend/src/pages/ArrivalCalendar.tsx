// The arrival calendar: orders expected from suppliers per day of a month, holidays marked by name,
// and the arrivals of a day on click.
import { useEffect, useState } from 'preact/hooks';
import { Arrival, arrivalCounts, arrivalsOn, holidays } from '../api/calendar';
import { ApiError } from '../api/client';
import { Column, DataTable } from '../components/DataTable';
import { FormError } from '../components/ui';
import { monthWeeks, shiftMonth } from '../lib/analysis/calendar';
import { count, orderEditHref, orderLabel } from '../lib/format';
import { isoDate, weekday } from '../lib/text';
import { Link, navigate, useLocation } from '../router';

const WEEKDAYS = [...'日月火水木金土'];

const COLS: Column<Arrival>[] = [
  {
    label: 'オーダーNo',
    value: (r) => orderLabel(r.order_number, r.branch_number),
    render: (r) => <Link href={orderEditHref(r.order_number, r.branch_number)}>{orderLabel(r.order_number, r.branch_number)}</Link>,
  },
  { label: '指令No', value: (r) => r.instruction_number },
  { label: '得意先', value: (r) => r.customer_name },
  { label: '受注納期', value: (r) => r.order_delivery_date },
  { label: '商品コード', value: (r) => r.product_code },
  { label: '品名', value: (r) => r.product_name },
  { label: 'メーカー', value: (r) => r.manufacturer_name },
  { label: '仕入先', value: (r) => r.supplier_name },
  // What arrives is what was ordered from the supplier (rounded up to its lot), not what the customer ordered.
  { label: '発注数', value: (r) => r.order_quantity, kind: 'count' },
];

export function ArrivalCalendar() {
  // The month lives in the address, so Back returns to the month one came from.
  const q = useLocation().query;
  const now = new Date();
  const year = Number(q.get('year')) || now.getFullYear();
  const month = Number(q.get('month')) || now.getMonth() + 1;
  const [counts, setCounts] = useState<Record<string, number>>({});
  const [names, setNames] = useState<Record<string, string>>({});
  const [day, setDay] = useState<string | null>(null);
  const [rows, setRows] = useState<Arrival[] | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    setDay(null);
    Promise.all([arrivalCounts(year, month), holidays(year, month)])
      .then(([c, h]) => {
        setCounts(c.counts);
        setNames(h.holidays);
        setError(null);
      })
      .catch((e: ApiError) => setError(e.message));
  }, [year, month]);

  const go = (by: number) => {
    const t = shiftMonth(year, month, by);
    navigate(`/calendar?year=${t.year}&month=${t.month}`, { replace: true });
  };
  const open = (date: string) => {
    setDay(date);
    setRows(null);
    arrivalsOn(date).then(setRows).catch((e: ApiError) => setError(e.message));
  };
  const todayText = isoDate(now);

  return (
    <div class="page">
      <div class="page-head">
        <h1>入荷カレンダー</h1>
        <button class="btn btn-small" onClick={() => go(-1)} aria-label="前の月">
          ◀ 前月
        </button>
        <span class="cal-title" id="cal-title">
          {year}年{month}月
        </span>
        <button class="btn btn-small" onClick={() => go(1)} aria-label="次の月">
          翌月 ▶
        </button>
        <button class="btn btn-small" onClick={() => navigate('/calendar', { replace: true })}>
          今月
        </button>
        <span class="hint">数字は発注納期がその日の受注の件数です</span>
      </div>
      <FormError text={error} />
      <table class="calendar" id="calendar">
        <thead>
          <tr>
            {WEEKDAYS.map((w, i) => (
              <th key={w} class={i === 0 ? 'sun' : i === 6 ? 'sat' : ''}>
                {w}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {monthWeeks(year, month).map((week) => (
            <tr key={week[0].date}>
              {week.map((d) => {
                const holiday = names[d.date];
                const n = counts[d.date] ?? 0;
                const cls = [
                  'cal-day',
                  d.inMonth ? '' : 'other',
                  holiday || d.weekday === 0 ? 'sun' : d.weekday === 6 ? 'sat' : '',
                  holiday ? 'holiday' : '',
                  d.date === todayText ? 'today' : '',
                  d.date === day ? 'selected' : '',
                ].join(' ');
                return (
                  <td key={d.date} class={cls} data-date={d.date}>
                    {d.inMonth && (
                      <button class="cal-cell" onClick={() => open(d.date)} aria-label={`${d.date}${holiday ? ` ${holiday}` : ''} 入荷 ${n} 件`}>
                        <span class="cal-num">{d.day}</span>
                        {holiday && <span class="cal-holiday">{holiday}</span>}
                        {n > 0 && <span class="cal-count">{count(n)} 件</span>}
                      </button>
                    )}
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
      {day && (
        <section class="subsection" id="cal-arrivals">
          <h2>
            {day}（{weekday(day)}）の入荷予定{names[day] ? `　${names[day]}` : ''}
          </h2>
          {rows && <DataTable columns={COLS} rows={rows} empty="この日の入荷予定はありません" />}
        </section>
      )}
    </div>
  );
}
