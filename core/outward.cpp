/*
 * Passes core messages out through the outward record, or to standard error before it is filled,
 * and checks records of function pointers for empty slots.
 */
#include "core/outward.h"
#include "core/text.h"

#include <cstring>

#include <cstdio>
#include <cstdlib>

CoreOutward core_outward = {};

void echo_message(const char *text, int kind)
{
    if (!text)
        return;
    if (core_outward.echo) {
        core_outward.echo(text, kind);
        return;
    }
    print_diagnostic("%s\n", text);
}

void exit_program(int status)
{
    core_outward.stop_updater();
    exit(status);
}

int first_empty_slot(const void *record, size_t size)
{
    typedef void (*Slot)();
    const unsigned char *bytes = (const unsigned char *)record;
    for (size_t i = 0; record && (i + 1) * sizeof(Slot) <= size; i++) {
        Slot slot;
        // memcpy reads each slot without relying on the record's alignment; a tail shorter than
        // one pointer is never checked.
        memcpy(&slot, bytes + i * sizeof(Slot), sizeof slot);
        if (!slot)
            return (int)i;
    }
    return -1;
}
