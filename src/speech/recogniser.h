/* The recogniser the speech commands drive: the speech bridge's entry points. On Linux the
 * bridge is platform/speech/recogniser_gstreamer.cpp, built as the speech module
 * (tovrin-speech.so); in the executable these functions load that module on first use and
 * forward to it (platform/recogniser_module.cpp).
 *
 * Each may be called from any thread and returns at once:
 * the work is queued on the main loop (the GLib default main context) and runs on a later
 * turn, in the order the calls were made. Everything the bridge learns comes back through
 * the callback as (kind, text): 0 partial text, 1 final text (empty when nothing was
 * recognised), 2 input level "%.3f", 3 error "code|message". */
#ifndef TOVRIN_SPEECH_H
#define TOVRIN_SPEECH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*tovrin_speech_callback)(int32_t kind, const char* text);

void tovrin_speech_start(tovrin_speech_callback callback);
void tovrin_speech_stop(void);
void tovrin_speech_cancel(void);

#ifdef __cplusplus
}
#endif

#endif
