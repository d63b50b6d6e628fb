// The opening screen: this month against the last, what needs attention, the trend and the latest orders.
import { useEffect, useState } from 'preact/hooks';
import type { Schemas } from '../api/client';
import type { Status } from '../api/orders';
import {
  AlertOrder,
  dashboardStats,
  DashboardStats,
  inventoryAlerts,
  monthlyTrend,
  NegativeItem,
  orderAlerts,
  recentOrders,
  RecentOrder,
  statusSummary,
  TrendMonth,
} from '../api/dashboard';
import { DueCustomer, paymentsDue } from '../api/receivables';
import { TrendChart } from '../components/Charts';
import { PinWarnings } from '../components/PinWarnings';
import { EmptyRow, FormError, StatusBadge } from '../components/ui';
import { changeOf } from '../lib/analysis/change';
import { count, orderEditHref, orderLabel, yen } from '../lib/format';
import { Link } from '../router';

interface Data {
  stats: DashboardStats;
  negative: Schemas['InventoryAlerts'];
  alerts: Schemas['OrderAlerts'];
  trend: TrendMonth[];
  statuses: Schemas['StatusCount'][];
  recent: RecentOrder[];
  payments: { due_this_month: DueCustomer[]; overdue: DueCustomer[] };
}

function Figure(props: { label: string; value: string; prev?: string; pct?: number | null; id: string; sub?: string }) {
  const c = props.pct === undefined ? null : changeOf(props.pct);
  return (
    <div class="kpi" id={props.id}>
      <div class="kpi-label">{props.label}</div>
      <div class="kpi-value">{props.value}</div>
      {props.prev !== undefined && <div class="kpi-prev">前月 {props.prev}</div>}
      {c && <div class={`kpi-change ${c.dir}`}>{c.text}</div>}
      {props.sub && <div class="kpi-prev">{props.sub}</div>}
    </div>
  );
}

function OrderAlertList(props: { title: string; total: number; items: AlertOrder[]; overdue?: boolean; id: string }) {
  return (
    <section class="dash-panel" id={props.id}>
      <h2>
        {props.title} <span class={props.total ? 'alert-count' : 'muted'}>{count(props.total)} 件</span>
      </h2>
      <table class="grid compact">
        <tbody>
          {props.items.map((o) => (
            <tr key={`${o.order_number}-${o.branch_number}`}>
              <td>
                <Link href={orderEditHref(o.order_number, o.branch_number)}>{orderLabel(o.order_number, o.branch_number)}</Link>
              </td>
              <td class="ellipsis">{o.customer_name}</td>
              <td class="date">{o.order_delivery_date || '納期未設定'}</td>
              {props.overdue && <td class="num alert-text">{o.order_delivery_date ? `${o.days_overdue} 日超過` : ''}</td>}
            </tr>
          ))}
          {props.items.length === 0 && <EmptyRow cols={4} text="該当する受注はありません" />}
        </tbody>
      </table>
    </section>
  );
}

// Per customer, each linked to its ledger: what falls due this month, or is past due.
function PaymentList(props: { title: string; items: DueCustomer[]; late?: boolean; id: string }) {
  const total = props.items.reduce((s, c) => s + c.amount, 0);
  return (
    <section class="dash-panel" id={props.id}>
      <h2>
        {props.title} <span class={props.late && props.items.length ? 'alert-count' : 'muted'}>{yen(total)}</span>
      </h2>
      <table class="grid compact">
        <tbody>
          {props.items.slice(0, 10).map((c) => (
            <tr key={c.customer_id}>
              <td class="ellipsis">
                <Link href={`/ledger/${c.customer_id}`}>{c.customer_name}</Link>
              </td>
              <td class={`date ${props.late ? 'alert-text' : ''}`}>{c.earliest_due_date}</td>
              <td class="num">{yen(c.amount)}</td>
            </tr>
          ))}
          {props.items.length === 0 && <EmptyRow cols={3} text={props.late ? '入金遅延はありません' : '今月の入金予定はありません'} />}
        </tbody>
      </table>
    </section>
  );
}

export function Dashboard(props: { statuses: Status[]; isAdmin?: boolean }) {
  const [data, setData] = useState<Data | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    Promise.all([dashboardStats(), inventoryAlerts(), orderAlerts(), monthlyTrend(), statusSummary(), recentOrders(), paymentsDue()])
      .then(([stats, negative, alerts, trend, statuses, recent, payments]) => {
        setData({ stats, negative, alerts, trend, statuses, recent, payments });
        // For the timing of the opening screen: everything it shows has arrived.
        performance.mark('dashboard-ready');
      })
      .catch((e: Error) => setError(e.message));
  }, []);

  const color = (s: string) => props.statuses.find((x) => x.name === s)?.color;
  if (!data)
    return (
      <div class="page">
        <h1>ダッシュボード</h1>
        <FormError text={error} />
        {!error && <p class="loading">読み込み中…</p>}
      </div>
    );
  const s = data.stats;
  return (
    <div class="page dashboard" data-ready="1">
      <div class="page-head">
        <h1>ダッシュボード</h1>
        <span class="hint">今月（受注日基準・キャンセル除く）と前月</span>
      </div>
      {props.isAdmin && <PinWarnings />}
      <div class="kpis">
        <Figure id="kpi-orders" label="今月の受注件数" value={`${count(s.monthly_orders)} 件`} prev={`${count(s.monthly_orders_prev)} 件`} pct={s.orders_change_pct} />
        <Figure id="kpi-sales" label="今月の売上" value={yen(s.monthly_sales)} prev={yen(s.monthly_sales_prev)} pct={s.sales_change_pct} />
        <Figure id="kpi-purchase" label="今月の仕入" value={yen(s.monthly_sales - s.monthly_profit)} prev={yen(s.monthly_sales_prev - s.monthly_profit_prev)} />
        <Figure
          id="kpi-profit"
          label="今月の粗利"
          value={yen(s.monthly_profit)}
          prev={yen(s.monthly_profit_prev)}
          pct={s.profit_change_pct}
          sub={`粗利率 ${s.profit_rate.toFixed(1)}%`}
        />
        <Figure
          id="kpi-confirmed"
          label="今月の確定売上（納品日基準）"
          value={yen(s.confirmed_sales)}
          prev={yen(s.confirmed_sales_prev)}
          pct={s.confirmed_sales_change_pct}
          sub={`確定粗利 ${yen(s.confirmed_profit)}（${s.confirmed_profit_rate.toFixed(1)}%）`}
        />
        <Figure id="kpi-unshipped" label="未出荷" value={`${count(s.unshipped)} 件`} />
        <Figure id="kpi-overdue" label="納期遅れ" value={`${count(s.overdue)} 件`} />
      </div>

      <div class="dash-grid">
        <section class="dash-panel wide" id="dash-trend">
          <h2>月次推移（売上・粗利）</h2>
          {data.trend.length ? (
            <TrendChart
              title="月次推移"
              labels={data.trend.map((m) => m.label)}
              series={[
                { name: '売上', color: '#5b8fd0', kind: 'bar', values: data.trend.map((m) => m.sales) },
                { name: '確定売上', color: '#a8c5e8', kind: 'bar', values: data.trend.map((m) => m.confirmed_sales) },
                { name: '粗利', color: '#d9822b', kind: 'line', values: data.trend.map((m) => m.profit) },
              ]}
            />
          ) : (
            <p class="hint">まだ受注がありません</p>
          )}
        </section>
        <section class="dash-panel" id="dash-status">
          <h2>ステータス別件数</h2>
          <table class="grid compact">
            <tbody>
              {data.statuses.map((x) => (
                <tr key={x.status ?? ''}>
                  <td>
                    <StatusBadge name={x.status ?? ''} color={color(x.status ?? '')} />
                  </td>
                  <td class="num">{count(x.count)} 件</td>
                </tr>
              ))}
              {data.statuses.length === 0 && <EmptyRow cols={2} text="受注はありません" />}
            </tbody>
          </table>
        </section>
        <PaymentList id="dash-payments-due" title="入金予定（今月）" items={data.payments.due_this_month} />
        <PaymentList id="dash-payments-late" title="入金遅延" items={data.payments.overdue} late />
        <OrderAlertList id="dash-overdue" title="納期遅れ" total={data.alerts.overdue_count} items={data.alerts.overdue_items} overdue />
        <OrderAlertList id="dash-unshipped" title="未出荷" total={data.alerts.unshipped_count} items={data.alerts.unshipped_items} />
        <section class="dash-panel" id="dash-negative">
          <h2>
            マイナス在庫 <span class={data.negative.negative_count ? 'alert-count' : 'muted'}>{count(data.negative.negative_count)} 件</span>
          </h2>
          <table class="grid compact">
            <tbody>
              {data.negative.negative_items.map((p) => (
                <tr key={p.product_id}>
                  <td>
                    <Link href={`/inventory?keyword=${encodeURIComponent(p.product_code)}`}>{p.product_code}</Link>
                  </td>
                  <td class="ellipsis">{p.product_name}</td>
                  <td class="num alert-text">{count(p.quantity)}</td>
                </tr>
              ))}
              {data.negative.negative_items.length === 0 && <EmptyRow cols={3} text="マイナス在庫はありません" />}
            </tbody>
          </table>
        </section>
        <section class="dash-panel wide" id="dash-recent">
          <h2>最近の受注</h2>
          <table class="grid compact">
            <thead>
              <tr>
                <th>オーダーNo</th>
                <th>指令No</th>
                <th>得意先</th>
                <th>受注日</th>
                <th class="num">金額</th>
                <th>状態</th>
              </tr>
            </thead>
            <tbody>
              {data.recent.map((o) => (
                <tr key={o.display_number}>
                  <td>
                    <Link href={orderEditHref(o.order_number, o.branch_number)}>{o.display_number}</Link>
                  </td>
                  <td>{o.instruction_number}</td>
                  <td class="ellipsis">{o.customer_name}</td>
                  <td class="date">{o.order_date}</td>
                  <td class="num">{yen(o.total_amount)}</td>
                  <td>
                    <StatusBadge name={o.status ?? ''} color={color(o.status ?? '')} />
                  </td>
                </tr>
              ))}
              {data.recent.length === 0 && <EmptyRow cols={6} text="受注はありません" />}
            </tbody>
          </table>
        </section>
      </div>
    </div>
  );
}
