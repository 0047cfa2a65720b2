#ifndef BM_CORE_FFI_H_
#define BM_CORE_FFI_H_

/*
 * The C interface of the Brimsel core library: four functions, JSON in and out.
 *
 * Every argument is a NUL-terminated UTF-8 text and may be NULL; NULL and text
 * that is not valid UTF-8 count as absent. Every result is a newly allocated
 * NUL-terminated UTF-8 text holding one reply envelope:
 *   {"ok":true,"result":...}  or  {"ok":false,"error":"...","code":"...","retry_after_s":N}
 * The result belongs to the library: read it, then pass it to bm_free exactly
 * once. Nothing but a reply crosses this interface; no C++ exception escapes.
 *
 * bm_start, bm_start_light and bm_call block the calling thread until their
 * work is done. They may be called from any number of threads at once, but
 * never from a thread of the core's own runtime (such a call is refused with
 * an error reply).
 */

#ifdef __cplusplus
extern "C" {
#endif

/* Starts the core of one instance: `root` is the data root, `instance` the
 * instance name (its folder under root), `master_key` 32 bytes in standard
 * base64. Answers {"already":false,"started":true} or, when the instance runs
 * already, {"already":true,"started":false}. */
char* bm_start(const char* root, const char* instance, const char* master_key);

/* The same in light mode: no settings written, no background task, no sync
 * pairs and no local drive. The mode is fixed by an instance's first start. */
char* bm_start_light(const char* root, const char* instance, const char* master_key);

/* Runs one command: {"cmd": name, "instance": optional name, ...arguments}.
 * A call for an instance that is still starting waits until that start ends
 * and then runs on it (or answers that it is not started, when the start
 * failed). */
char* bm_call(const char* request);

/* Gives back a text returned by one of the functions above. NULL does nothing. */
void bm_free(char* text);

/* The types of the four functions, for callers that load the library by path
 * and look them up by name (dlsym). bm_start_light has the type of bm_start. */
typedef char* (*bm_start_fn)(const char* root, const char* instance, const char* master_key);
typedef char* (*bm_call_fn)(const char* request);
typedef void (*bm_free_fn)(char* text);

#ifdef __cplusplus
}
#endif

#endif /* BM_CORE_FFI_H_ */
