/* Calling convention and export marking of the engines' C interface.
 * The interface functions and host callbacks are stdcall on 32-bit x86 and
 * use the platform's only convention elsewhere. */
#ifndef TALVO_CALLCONV_H
#define TALVO_CALLCONV_H

#if defined(__i386__)
#define TALVO_CALL __attribute__((stdcall))
#else
#define TALVO_CALL
#endif

/* Only the nine interface functions leave a shared library. */
#define TALVO_EXPORT __attribute__((visibility("default")))

#ifdef __cplusplus
#define TALVO_EXTERN_C extern "C"
#else
#define TALVO_EXTERN_C
#endif

#endif
