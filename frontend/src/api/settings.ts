// The company's own details, printed as the sender on documents.
import { api, ok, type Schemas } from './client';

export type CompanySettings = Schemas['CompanySettings'];

export const companySettings = () => ok(api.GET('/api/settings/company'));
export const saveCompanySettings = (body: Schemas['CompanySettingsInput']) => ok(api.PUT('/api/settings/company', { body }));
