// The masters with an integer code (customers, suppliers, manufacturers, delivery and
// sales destinations), and the short lists other screens choose from.
import { api, ok, type Schemas } from './client';

// One row of a master's list. Customers and suppliers also carry their contact
// details, customers their billing terms as well.
export type BillingTerms = Pick<Schemas['CustomerRecord'], 'closing_day' | 'payment_month_offset' | 'payment_day' | 'invoice_form'>;
export type MasterRecord = Schemas['SimpleMasterRecord'] & Partial<Schemas['ContactMasterRecord']> & Partial<BillingTerms>;
// The customers' form sends the terms too; the other masters take no such members.
export type MasterInput = Schemas['CustomerInput'];

// The master's segment in the address.
export type MasterKind = 'customers' | 'suppliers' | 'manufacturers' | 'delivery-destinations' | 'sales-destinations';
const list = (kind: MasterKind) => `/api/masters/${kind}` as const;
const one = (kind: MasterKind) => `/api/masters/${kind}/{code}` as const;
const byCode = (code: number) => ({ params: { path: { code } } });

export const listMaster = (kind: MasterKind, keyword: string): Promise<MasterRecord[]> =>
  ok(api.GET(list(kind), { params: { query: { keyword } } }));
export const createMaster = (kind: MasterKind, body: MasterInput) => ok(api.POST(list(kind), { body }));
export const updateMaster = (kind: MasterKind, code: number, body: MasterInput) => ok(api.PUT(one(kind), { ...byCode(code), body }));
export const deleteMaster = (kind: MasterKind, code: number) => ok(api.DELETE(one(kind), byCode(code)));

export type CodeName = Schemas['MasterChoice'];
export type CustomerItem = Schemas['CustomerChoice'];
export type SupplierItem = Schemas['SupplierChoice'];

export const customerList = () => ok(api.GET('/api/customers'));
export const supplierList = () => ok(api.GET('/api/suppliers'));
export const salesDestinationList = () => ok(api.GET('/api/sales-destinations'));
export const deliveryDestinationList = () => ok(api.GET('/api/delivery-destinations'));
// The product form's drop-downs, by code.
export const manufacturerChoices = () => ok(api.GET('/api/masters/manufacturers-list'));
export const supplierChoices = () => ok(api.GET('/api/masters/suppliers-list'));
