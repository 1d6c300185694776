// The pieces other areas add to the shell (see slots.ts). Each area exports one function that
// registers its pieces; it is called here once, before the shell first draws.
//
//   import { registerAgentPanels } from '../agents-ui/register';
//   registerAgentPanels();        // calls register('settings', { id: 'providers', order: 20, render })

import { registerAccount } from '../account/register';

export function registerPlugins(): void {
  registerAccount();
}
