/*
 * Vantorel on Linux: what a host program may add to the exports of
 * vantorel.h. The filter's two windows (the About box and the tag-listing
 * dialog) have no window system to appear in; a host that wants to show
 * them registers a presenter, which receives what a Windows user would see.
 * Without a presenter both return as if the user had pressed OK. A host
 * may also switch extended decoding without an INI file.
 */
#ifndef VANTOREL_POSIX_H
#define VANTOREL_POSIX_H

#include <stdint.h>

#include "vantorel.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One control of a dialog as it stands when the dialog is presented. */
typedef struct VtDialogItem {
    uint16_t id;
    const char* className; /* "BUTTON", "EDIT", ... */
    const char* text;      /* the control's text, zero-terminated */
    int fixedFont;         /* 1 when the control was given the fixed-pitch font */
} VtDialogItem;

/* A modal dialog, after its procedure has initialised it. */
typedef struct VtDialogView {
    uint16_t dialogId;
    VtWindow parent;
    const char* caption;
    uint32_t itemCount;
    const VtDialogItem* items;
} VtDialogView;

typedef struct VtPresenter {
    void* context;
    /* A message box; returns the id of the button pressed (1 for OK). */
    int32_t (*messageBox)(void* context, VtWindow owner, const char* text, const char* caption, uint32_t style);
    /* A modal dialog; returns the command that ends it: 1 for OK or Enter,
     * 2 for Esc or the close box. */
    int32_t (*dialog)(void* context, const VtDialogView* view);
} VtPresenter;

/* Registers the presenter (copied); a null pointer removes it. Texts are
 * UTF-8, the code page of this build. */
VT_EXPORT void VtSetPresenter(const VtPresenter* presenter);

/* Extended decoding for this process, from the next call on: 1 (any
 * positive value) turns it on, 0 off, and a negative value leaves it to
 * NORVALEX.INI beside the host program (section DECODING, key EXTENDED=1),
 * as on Windows. Off, the filter reads exactly its standard set of TIFF
 * images; on, it also reads the formats of extended decoding. A conversion
 * keeps the choice that held when its RDReadHeader was called. */
VT_EXPORT void VtSetExtendedDecoding(int mode);

#ifdef __cplusplus
}
#endif

#endif /* VANTOREL_POSIX_H */
