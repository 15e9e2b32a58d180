// fuzz-kind: parse
// fuzz-corpus: updater_list
// fuzz-sources: net/updater.cpp net/update_trust.cpp net/md5.cpp
// fuzz-link: -lcurl -lcrypto
//
// An update list as the updater reads it from the server: the signature
// line checked over the list's bytes (a fuzzed list never carries a valid
// one, so the check itself is what runs), then the same bytes parsed into
// items. Every item the parser keeps has a path the updater may use and a
// checksum of 1 or 32 characters. Nothing is fetched: no item's file exists
// in the private folder, and nothing is downloaded.
#include "net/updater.h"
#include "fuzz/fuzz_input.h"

#include <cstring>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static int moved = chdir(fuzz_input::private_folder());
    (void)moved;
    static int logged = open_update_log("/dev/null");
    (void)logged;
    update_stop = 0;
    const char *text = (const char *)data;
    const char *body = nullptr;
    size_t body_size = 0;
    if (verify_update_bytes("list", text, size, &body, &body_size) == 0)
        __builtin_trap();   // no fuzzed list is signed by the release key
    UpdateList list = {nullptr, 0, 0};
    if (parse_update_list("list", text, size, &list) == 0) {
        for (int i = 0; i < list.count; i++) {
            const UpdateItem *item = list.items[i];
            size_t sum = strnlen(item->checksum, sizeof item->checksum);
            if (!safe_update_path(item->local_path) || (sum != 1 && sum != 32) ||
                (item->fields != 2 && item->fields != 3))
                __builtin_trap();
        }
    }
    free_update_list(&list);
    return 0;
}
