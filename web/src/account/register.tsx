import { register } from '../shell/slots';
import { AccountMenu } from './AccountMenu';
import { AccountSection } from './AccountSection';

/** Puts the "Account" section at the top of Settings and the account menu at the right of the tab bar. */
export function registerAccount(): void {
  register('settings', { id: 'account', order: 10, render: (ctx) => <AccountSection host={ctx.host} /> });
  register('bar', { id: 'account', order: 90, render: (ctx) => <AccountMenu host={ctx.host} project={ctx.project} /> });
}
