// The application shell: login gate, top bar, navigation and routes.
import { Fragment } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { logout as endSession, User } from './api/auth';
import { setTokenSource, setUnauthorizedHandler } from './api/client';
import type { Status } from './api/orders';
import { ConfirmHost, ToastHost, toastFailure } from './components/ui';
import { statuses as loadStatuses } from './lookups';
import { confirmLeave, Link, match, navigate, setLeaveGuard, useLocation } from './router';
import { broadcastLogout, clearSession, loadUser, onLogoutElsewhere, saveSession, saveUser, sessionToken } from './session';
import { ChangePin } from './pages/ChangePin';
import { Login } from './pages/Login';
import { OrderList } from './pages/OrderList';
import { OrderEntry } from './pages/OrderEntry';
import type { MasterKind } from './api/masters';
import { MASTER_KINDS, SimpleMaster } from './pages/SimpleMaster';
import { ProductList, ProductEdit } from './pages/Products';
import { CompanySettings } from './pages/CompanySettings';
import { OperationLogs } from './pages/OperationLogs';
import { ArchiveSearch } from './pages/ArchiveSearch';
import { PurchaseLedger } from './pages/PurchaseLedger';
import { QuotationList } from './pages/Quotations';
import { QuotationEntry } from './pages/QuotationEntry';
import { Billing } from './pages/Billing';
import { InvoiceList } from './pages/Invoices';
import { BatchBilling } from './pages/BatchBilling';
import { CustomerLedgerPage } from './pages/CustomerLedger';
import { Payments } from './pages/Payments';
import { ReceivablesPage } from './pages/Receivables';
import { Dashboard } from './pages/Dashboard';
import { Inventory } from './pages/Inventory';
import { Summaries } from './pages/Summaries';
import { ArrivalCalendar } from './pages/ArrivalCalendar';
import { Admin, ADMIN_SECTIONS } from './pages/Admin';
import { GlobalSearch } from './components/GlobalSearch';

setTokenSource(sessionToken);

const NAV: { href: string; label: string; group?: string; admin?: boolean }[] = [
  { href: '/', label: 'ダッシュボード' },
  { href: '/orders', label: '受注一覧', group: '受注' },
  { href: '/orders/new', label: '受注入力' },
  { href: '/purchase-ledger', label: '仕入帳' },
  { href: '/quotations', label: '見積一覧', group: '見積・請求' },
  { href: '/quotations/new', label: '見積入力' },
  { href: '/billing', label: '月次請求' },
  { href: '/billing/batch', label: '一括請求' },
  { href: '/invoices', label: '請求書一覧' },
  { href: '/payments', label: '入金', group: '売掛' },
  { href: '/receivables', label: '売掛残高' },
  { href: '/masters/customers', label: '得意先', group: 'マスター' },
  { href: '/masters/suppliers', label: '仕入先' },
  { href: '/masters/manufacturers', label: 'メーカー' },
  { href: '/masters/products', label: '商品' },
  { href: '/masters/delivery-destinations', label: '納品先' },
  { href: '/masters/sales-destinations', label: '売上先' },
  { href: '/settings/company', label: '会社情報', group: '設定' },
  { href: '/operation-logs', label: '操作ログ' },
  { href: '/archive', label: '電子取引の検索' },
  { href: '/inventory', label: '在庫', group: '在庫・分析' },
  { href: '/summary', label: '集計' },
  { href: '/calendar', label: '入荷カレンダー' },
  // Only administrators see the area; the server refuses its writes to anyone else.
  ...ADMIN_SECTIONS.map(([k, label], i) => ({ href: `/admin/${k}`, label, group: i === 0 ? '管理' : undefined, admin: true })),
];

function currentNav(path: string): string {
  if (path === '/orders/new' || /^\/orders\/.+\/edit$/.test(path)) return '/orders/new';
  if (/^\/quotations\/\d+$/.test(path)) return '/quotations/new';
  let best = '';
  for (const n of NAV) if ((path === n.href || path.startsWith(n.href + '/')) && n.href.length > best.length) best = n.href;
  return best;
}

export function App() {
  const [user, setUser] = useState<User | null>(loadUser);
  const [notice, setNotice] = useState<string | undefined>();
  // A session lost while working: log in again over the screen, so nothing typed is lost.
  const [relogin, setRelogin] = useState(false);
  const [statusList, setStatusList] = useState<Status[]>([]);
  const loc = useLocation();

  useEffect(() => {
    setUnauthorizedHandler(() => {
      clearSession();
      setNotice('ログインの有効期限が切れました。もう一度ログインしてください。入力中の内容はそのまま残っています。');
      setRelogin(true);
    });
  }, []);

  // A logout in another tab of this browser ends the session here too.
  useEffect(
    () =>
      onLogoutElsewhere(() => {
        setLeaveGuard(false);
        setRelogin(false);
        setUser(null);
        navigate('/', { replace: true, force: true });
      }),
    [],
  );

  useEffect(() => {
    if (user && !user.must_change_pin) loadStatuses().then(setStatusList).catch(toastFailure);
  }, [user]);

  // The toasts keep one place in the tree, so that one shown as a screen gives
  // way to the next (the forced PIN change to the dashboard) stays in sight.
  const withToasts = (body: preact.JSX.Element) => (
    <>
      {body}
      <ToastHost />
    </>
  );

  if (!user) {
    return withToasts(
      <Login
        notice={notice}
        onLogin={(token, u) => {
          saveSession(token, u);
          setNotice(undefined);
          setUser(u);
        }}
      />,
    );
  }

  if (user.must_change_pin) {
    return withToasts(
      <ChangePin
        forced
        onDone={() => {
          const u = { ...user, must_change_pin: false };
          saveUser(u);
          setUser(u);
        }}
      />,
    );
  }

  const logout = async () => {
    if (!confirmLeave()) return;
    try {
      await endSession();
    } catch {
      /* the session ends on this side either way */
    }
    setLeaveGuard(false);
    broadcastLogout();
    setRelogin(false);
    setUser(null);
    navigate('/', { replace: true, force: true });
  };

  // The server has already ended this session (the user's own role changed): only
  // this side is left to close, with the reason shown at the login.
  const signedOut = (message: string) => {
    setLeaveGuard(false);
    broadcastLogout();
    setRelogin(false);
    setNotice(message);
    setUser(null);
    navigate('/', { replace: true, force: true });
  };

  const path = loc.path.replace(/\/+$/, '') || '/';
  let page;
  let m: Record<string, string> | null;
  if (path === '/') page = <Dashboard statuses={statusList} isAdmin={user.role === 'admin'} />;
  else if (path === '/orders') page = <OrderList statuses={statusList} />;
  else if (path === '/orders/new') page = <OrderEntry key={`new-${loc.visit}`} fromQuotation={Number(loc.query.get('quotation')) || undefined} />;
  else if ((m = match('/orders/:number/:branch/edit', path))) page = <OrderEntry key={path} orderNumber={m.number} branch={Number(m.branch)} />;
  else if (path === '/masters/products') page = <ProductList />;
  else if (path === '/masters/products/new') page = <ProductEdit key="new" />;
  else if ((m = match('/masters/products/:code', path))) page = <ProductEdit key={path} code={m.code} />;
  else if ((m = match('/masters/:kind', path)) && m.kind in MASTER_KINDS) page = <SimpleMaster key={m.kind} kind={m.kind as MasterKind} />;
  else if (path === '/purchase-ledger') page = <PurchaseLedger />;
  else if (path === '/quotations') page = <QuotationList />;
  else if (path === '/quotations/new') page = <QuotationEntry key={`new-${loc.visit}`} />;
  else if ((m = match('/quotations/:id', path)) && /^\d+$/.test(m.id)) page = <QuotationEntry key={path} id={Number(m.id)} />;
  else if (path === '/billing') page = <Billing key={`billing-${loc.query.get('invoice') ?? ''}`} invoiceId={Number(loc.query.get('invoice')) || undefined} />;
  else if (path === '/invoices') page = <InvoiceList />;
  else if (path === '/billing/batch') page = <BatchBilling />;
  else if (path === '/payments') page = <Payments />;
  else if (path === '/receivables') page = <ReceivablesPage />;
  else if ((m = match('/ledger/:id', path)) && /^\d+$/.test(m.id)) page = <CustomerLedgerPage key={path} customerId={Number(m.id)} />;
  else if (path === '/settings/company') page = <CompanySettings isAdmin={user.role === 'admin'} />;
  else if (path === '/operation-logs') page = <OperationLogs />;
  else if (path === '/archive') page = <ArchiveSearch />;
  else if (path === '/inventory') page = <Inventory />;
  else if (path === '/summary') page = <Summaries />;
  else if (path === '/calendar') page = <ArrivalCalendar />;
  else if ((m = match('/admin/:section', path)) && ADMIN_SECTIONS.some(([k]) => k === m!.section))
    page = <Admin key={m.section} section={m.section} isAdmin={user.role === 'admin'} selfId={user.id} onSignedOut={signedOut} />;
  else if (path === '/change-pin') page = <ChangePin forced={false} onDone={() => navigate('/orders')} onCancel={() => history.back()} />;
  else page = <div class="page"><h1>ページが見つかりません</h1><Link href="/orders">受注一覧へ</Link></div>;

  const active = currentNav(path);
  const nav = NAV.filter((n) => !n.admin || user.role === 'admin');
  return withToasts(
    <div class="shell">
      <header class="topbar">
        <span class="app-name">Quorvel 受注管理</span>
        <span class="topbar-area">{NAV.find((n) => n.href === active)?.label ?? ''}</span>
        <span class="spacer" />
        <GlobalSearch />
        <span class="user-name">{user.display_name || user.username} さん</span>
        <Link href="/change-pin" class="topbar-link">PIN変更</Link>
        <button class="btn btn-small" onClick={logout}>
          ログアウト
        </button>
      </header>
      <nav class="sidenav" aria-label="メニュー">
        {nav.map((n) => (
          <Fragment key={n.href}>
            {n.group && <div class="nav-group">{n.group}</div>}
            <Link href={n.href} class={`nav-item ${n.href === active ? 'active' : ''}`}>
              {n.label}
            </Link>
          </Fragment>
        ))}
      </nav>
      <main class="main">{page}</main>
      <ConfirmHost />
      {relogin && (
        <div class="overlay">
          <Login
            notice={notice}
            userId={user.id}
            onLogin={(token, u) => {
              saveSession(token, u);
              setNotice(undefined);
              setRelogin(false);
              setUser(u);
            }}
          />
        </div>
      )}
    </div>,
  );
}
