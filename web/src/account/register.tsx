import { register } from '../shell/slots';
import { AccountSection } from './AccountSection';

/** Puts the "Account" section at the top of Settings. */
export function registerAccount(): void {
  register('settings', { id: 'account', order: 10, render: (ctx) => <AccountSection host={ctx.host} /> });
}
