// The pieces other areas add to the shell (see slots.ts). Each area exports one function that
// registers its pieces; it is called here once, before the shell first draws.

import { registerAccount } from '../account/register';
import { registerAgentPanels } from '../agents/register';

export function registerPlugins(): void {
  registerAgentPanels();
  registerAccount();
}
