import { describe, expect, it, vi } from 'vitest';
import type { Host } from '../host/types';
import { NO_ROOT_REASON, openFromQuery, openOnHost } from './opening';

describe('canvas opening', () => {
  const host = { kind: 'desktop' } as Host;

  it.each(['', '?root=', '?theme=light'])('query %j without a root gives the reason text', async (q) => {
    const open = vi.fn();
    await expect(openFromQuery(new URLSearchParams(q), () => host, open)).resolves.toEqual({ mode: 'none', reason: NO_ROOT_REASON });
    expect(open).not.toHaveBeenCalled();
  });

  it('a failed first read names the root and the message', async () => {
    const open = vi.fn().mockRejectedValue('canvas.json is not valid: expected value at line 1');
    await expect(openOnHost(host, '/w/p', open)).resolves.toEqual({
      mode: 'none',
      reason: 'Could not open /w/p: canvas.json is not valid: expected value at line 1',
    });
    const err = vi.fn().mockRejectedValue(new Error('boom'));
    await expect(openFromQuery(new URLSearchParams('root=/w/q'), () => host, err)).resolves.toMatchObject({
      reason: 'Could not open /w/q: boom',
    });
  });

  it('opens the folder of the query root on the host', async () => {
    const folder = {};
    const open = vi.fn().mockResolvedValue(folder);
    await expect(openFromQuery(new URLSearchParams('root=/w/p'), () => host, open)).resolves.toEqual({
      mode: 'host',
      folder,
      host,
      root: '/w/p',
    });
    expect(open).toHaveBeenCalledWith(host, '/w/p');
  });
});
