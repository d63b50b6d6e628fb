// The company's own details, printed as the sender on documents.
import { get, put } from './client';

export interface CompanySettings {
  company_name: string;
  postal_code: string;
  address: string;
  phone: string;
  fax: string;
  invoice_registration_number: string;
  bank_info: string;
}

export const companySettings = () => get<CompanySettings>('/api/settings/company');
export const saveCompanySettings = (body: CompanySettings) => put<{ message: string }>('/api/settings/company', body);
