import { describe, expect, it } from 'vitest';
import { Permission, REFUSAL_MS } from './deliver';

function facility(granted: boolean, answer: string) {
  const calls = { asked: 0, requested: 0 };
  return {
    calls,
    f: {
      isPermissionGranted: async () => {
        calls.asked++;
        return granted;
      },
      requestPermission: async () => {
        calls.requested++;
        return answer;
      },
      sendNotification: () => {},
    },
  };
}

describe('notification permission', () => {
  it('remembers a grant for the rest of the run', async () => {
    const { f, calls } = facility(false, 'granted');
    const p = new Permission(f);
    expect(await p.check()).toBe(true);
    expect(await p.check()).toBe(true);
    expect(calls).toEqual({ asked: 1, requested: 1 });
  });

  it('keeps a refusal for 10 minutes, then asks again', async () => {
    let now = 0;
    const { f, calls } = facility(false, 'denied');
    const p = new Permission(f, () => now);
    expect(await p.check()).toBe(false);
    now = REFUSAL_MS - 1;
    expect(await p.check()).toBe(false);
    expect(calls.requested).toBe(1);
    now = REFUSAL_MS;
    expect(await p.check()).toBe(false);
    expect(calls.requested).toBe(2);
  });

  it('shares one request between concurrent checks', async () => {
    const { f, calls } = facility(false, 'granted');
    const p = new Permission(f);
    expect(await Promise.all([p.check(), p.check(), p.check()])).toEqual([true, true, true]);
    expect(calls.requested).toBe(1);
  });

  it('does not ask when permission is already granted, and reads a failure as no', async () => {
    const { f, calls } = facility(true, 'x');
    expect(await new Permission(f).check()).toBe(true);
    expect(calls.requested).toBe(0);
    const broken = { ...f, isPermissionGranted: () => Promise.reject(new Error('gone')) };
    expect(await new Permission(broken).check()).toBe(false);
  });
});
