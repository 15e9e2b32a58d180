/*
 * Reads servers.txt into one heap entry per line and polls each listed server in turn on a worker
 * thread, while the interface thread reads values and the display order without ever blocking.
 * Each entry keeps a shared record written under value_mutex and a reader copy that entry_snapshot
 * refreshes by trylock; the changed mark under mark_mutex says when that copy is stale. The sorted
 * order works the same way: order is written under order_mutex, browser_view_order copies it into
 * view_order, and resort_wanted asks for a new sort when a non-blocking publish found a lock held.
 * A pass starts at browser_begin_pass, moves through open_server on success, failure or deadline,
 * and ends by clearing refreshing past the last entry.
 */
#include "net/browser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/command.h"
#include "net/host_port.h"
#include "core/text.h"
#include "core/safe_file.h"

// The browser whose pass runs on this thread (the browser column's INFO
// reaches it through the core's outward slots).
static thread_local ServerBrowser *polling_browser = nullptr;

// ---- entries ------------------------------------------------------------------------

static ServerEntry *new_entry()
{
    ServerEntry *e = new ServerEntry();
    server_info_init(&e->shared);
    server_info_init(&e->reader);
    // Starts marked so the first entry_snapshot copies shared into reader.
    e->changed = 1;
    pthread_mutex_init(&e->value_mutex, nullptr);
    pthread_mutex_init(&e->mark_mutex, nullptr);
    return e;
}

static void free_entry(ServerEntry *e)
{
    pthread_mutex_destroy(&e->value_mutex);
    pthread_mutex_destroy(&e->mark_mutex);
    delete e;
}

// The value is written before the mark is raised, each under its own lock, so a reader that sees
// changed set finds the new value already there.
void entry_publish(ServerEntry *e, const ServerInfo *info)
{
    pthread_mutex_lock(&e->value_mutex);
    e->shared = *info;
    pthread_mutex_unlock(&e->value_mutex);
    pthread_mutex_lock(&e->mark_mutex);
    e->changed = 1;
    pthread_mutex_unlock(&e->mark_mutex);
}

void entry_read(ServerEntry *e, ServerInfo *out)
{
    pthread_mutex_lock(&e->value_mutex);
    *out = e->shared;
    pthread_mutex_unlock(&e->value_mutex);
}

const ServerInfo *entry_snapshot(ServerEntry *e)
{
    // Never blocks: with either lock held the caller gets the last copied record, and changed is
    // cleared only after a copy succeeds, so a missed update is picked up on a later call.
    if (pthread_mutex_trylock(&e->mark_mutex) != 0)
        return &e->reader;
    if (e->changed && pthread_mutex_trylock(&e->value_mutex) == 0) {
        e->reader = e->shared;
        pthread_mutex_unlock(&e->value_mutex);
        e->changed = 0;
    }
    pthread_mutex_unlock(&e->mark_mutex);
    return &e->reader;
}

// ---- the browser --------------------------------------------------------------------

ServerBrowser::ServerBrowser()
    : count(0), order_changed(1), resort_wanted(0), sort_setting(0), refreshing(0), current(0),
      passes(0), deadline_ms(0), connect_deadline_ms(0)
{
    net_reset(&connection);
    // The browser's connection runs on the worker: its failures go to
    // standard error, never to the console.
    connection.report = 0;
    // Servers push only text lines to a browser: a "P_" line is one too.
    connection.packets = 0;
    path[0] = '\0';
    for (int i = 0; i < BROWSER_MAX_SERVERS; i++)
        entries[i] = nullptr;
    // An order list ends at -1, so both orders start empty.
    order[0] = -1;
    view_order[0] = -1;
    pthread_mutex_init(&order_mutex, nullptr);
    pthread_mutex_init(&order_mark_mutex, nullptr);
    server_info_init(&working);
}

ServerBrowser::~ServerBrowser()
{
    net_close(&connection);
    // Only the first count slots hold entries.
    for (int i = 0; i < count; i++)
        if (entries[i])
            free_entry(entries[i]);
    count = 0;
    pthread_mutex_destroy(&order_mutex);
    pthread_mutex_destroy(&order_mark_mutex);
}

// The worker waits for both locks; the other thread only tries, and on a held lock sets
// resort_wanted instead of waiting. If the order was copied but the mark lock was busy, the later
// re-sort publishes again and sets the mark.
static void publish_order(ServerBrowser *b, const int *order, int on_worker)
{
    if (on_worker) {
        pthread_mutex_lock(&b->order_mutex);
    } else if (pthread_mutex_trylock(&b->order_mutex) != 0) {
        b->resort_wanted.store(1);
        return;
    }
    memcpy(b->order, order, sizeof b->order);
    pthread_mutex_unlock(&b->order_mutex);
    if (on_worker) {
        pthread_mutex_lock(&b->order_mark_mutex);
    } else if (pthread_mutex_trylock(&b->order_mark_mutex) != 0) {
        b->resort_wanted.store(1);
        return;
    }
    b->order_changed = 1;
    pthread_mutex_unlock(&b->order_mark_mutex);
}

int servers_txt_read(ServerBrowser *b, const char *path)
{
    n_strncpyz(b->path, path ? path : "", sizeof b->path);
    FILE *f = open_read_file(b->path, 1 << 20);
    if (!f) {
        fprintf(stderr, "Unable to open servers.txt\n");
        // An unopenable file returns 1; a file with no hosts still returns 0 after its message.
        return 1;
    }
    char line[513];
    char address[513], description[513];
    address[0] = description[0] = '\0';
    // Every line read makes one entry, so the limit counts lines, not addresses; fgets splits a
    // line longer than 512 bytes into pieces, each taken as a line.
    while (b->count < BROWSER_MAX_SERVERS && fgets(line, sizeof line, f)) {
        // A line without an address word keeps the previous line's fields.
        char a[513] = "", d[513] = "";
        // For the line host:27000 "Main room", a is host:27000 and d is "Main room" with its
        // quotes; a line of only blanks makes sscanf return EOF, so got stays below 1.
        int got = sscanf(line, "%512s %512[^\r\n]", a, d);
        if (got >= 1) {
            n_strncpyz(address, a, sizeof address);
            n_strncpyz(description, got == 2 ? d : "", sizeof description);
        }
        ServerInfo info;
        server_info_init(&info);
        // Keeps the file order, which sort column 0 restores.
        info.position = b->count;
        n_strncpyz(info.address, trim_blanks(address), SERVER_TEXT_SIZE);
        char quoted[513];
        n_strncpyz(quoted, description, sizeof quoted);
        n_strncpyz(info.description, trim_quotes(quoted), SERVER_TEXT_SIZE);
        ServerEntry *e = new_entry();
        entry_publish(e, &info);
        b->entries[b->count++] = e;
    }
    if (b->count == 0)
        fprintf(stderr, "servers.txt does not contain any hosts\n");
    fclose(f);
    // Sorted with on_worker set, so the order is published with waiting locks and never deferred.
    browser_sort(b, 1);
    return 0;
}

char servers_file_path[256] = "servers.txt";

int listed_server(const char *host, int port)
{
    return servers_txt_lists_server(servers_file_path, host, port);
}

int servers_txt_lists_server(const char *path, const char *host, int port)
{
    // A null or empty host is never listed, and nothing is listed when the file cannot be opened.
    if (!host || !host[0])
        return 0;
    FILE *f = open_read_file(path, 1 << 20);
    if (!f)
        return 0;
    char line[513], word[513];
    int found = 0;
    while (!found && fgets(line, sizeof line, f)) {
        // The host as a connect to the line's address would look it up.
        HostPort listed;
        if (sscanf(line, "%512s", word) != 1 ||
            parse_host_port(word, NET_DEFAULT_PORT, &listed) != HOST_PARSED)
            continue;
        // A negative port matches any port; host names compare without regard to case.
        found = strcasecmp(listed.host, host) == 0 && (port < 0 || listed.port == port);
    }
    fclose(f);
    return found;
}

// ---- sorting ------------------------------------------------------------------------

static int compare_mods(const char *a, const char *b, int direction)
{
    // Ascending, the mods arena, Classic and an empty one sort as arena, Classic, empty; direction
    // flips only the plain name comparison, so classic and empty mods stay last either way.
    int a_empty = a[0] == '\0', b_empty = b[0] == '\0';
    if (a_empty || b_empty)
        return a_empty - b_empty;   // empty mods last
    int a_classic = strncasecmp(a, "classic", 256) == 0;
    int b_classic = strncasecmp(b, "classic", 256) == 0;
    if (a_classic || b_classic)
        return a_classic - b_classic;   // then "classic"
    int c = strncasecmp(a, b, 256);
    return direction ? -c : c;
}

// What the sort compares of a record: copied out of the entries (under the
// entry's lock on the worker), a few hundred bytes instead of the whole report.
struct SortKeys {
    int32_t position, info_count, buddies;
    char description[SERVER_TEXT_SIZE];
    char mod[sizeof(GameRules::mod)];
};

static void keys_of(const ServerInfo *info, SortKeys *k)
{
    k->position = info->position;
    k->info_count = info->info_count;
    k->buddies = info->buddies;
    memcpy(k->description, info->description, sizeof k->description);
    memcpy(k->mod, info->rules.mod, sizeof k->mod);
}

static int compare_keys(const SortKeys *a, const SortKeys *b, int column, int direction)
{
    int c = 0;
    // An unknown column leaves c at 0, so the stable sort keeps the file order.
    switch (column) {
    case 0: c = a->position - b->position; break;
    case 1: c = strncasecmp(a->description, b->description, SERVER_TEXT_SIZE); break;
    // Returns before the direction flip below, since compare_mods applies direction itself.
    case 2: return compare_mods(a->mod, b->mod, direction);
    case 3: c = a->info_count - b->info_count; break;
    case 4: c = a->buddies - b->buddies; break;
    }
    return direction ? -c : c;
}

void browser_sort(ServerBrowser *b, int on_worker)
{
    int n = b->count;
    // Both threads sort: each with a copy of its own.
    static thread_local SortKeys keys[BROWSER_MAX_SERVERS];
    for (int i = 0; i < n; i++) {
        ServerEntry *e = b->entries[i];
        // The worker reads the live shared value under its lock; the other thread uses its own
        // snapshot so it never waits.
        if (on_worker) {
            pthread_mutex_lock(&e->value_mutex);
            keys_of(&e->shared, &keys[i]);
            pthread_mutex_unlock(&e->value_mutex);
        } else {
            keys_of(entry_snapshot(e), &keys[i]);
        }
    }
    int setting = b->sort_setting.load();
    // The setting packs column * 2 + direction: 5 gives column 2, the mod, descending.
    int column = setting / 2, direction = setting % 2;
    int index[BROWSER_MAX_SERVERS];
    for (int i = 0; i < n; i++)
        index[i] = i;
    // Records that compare equal keep the list order.
    std::stable_sort(index, index + n, [&](int x, int y) {
        return compare_keys(&keys[x], &keys[y], column, direction) < 0;
    });
    int order[BROWSER_MAX_SERVERS + 1];
    for (int i = 0; i < n; i++)
        order[i] = index[i];
    // With n at the maximum, the -1 goes in the one extra slot.
    order[n] = -1;
    publish_order(b, order, on_worker);
}

void browser_set_sort(ServerBrowser *b, int column, int direction)
{
    // Columns out of range are ignored and leave the sort as it was.
    if (column < 0 || column >= BROWSER_SORT_COLUMNS)
        return;
    b->sort_setting.store(column * 2 + (direction ? 1 : 0));
    browser_sort(b, 0);
}

const int *browser_view_order(ServerBrowser *b)
{
    // A publish that gave up on a held lock is made good here by a new sort before the view is
    // refreshed.
    if (b->resort_wanted.exchange(0))
        browser_sort(b, 0);
    // The same non-blocking copy as entry_snapshot: while the worker holds either lock, the older
    // view_order comes back.
    if (pthread_mutex_trylock(&b->order_mark_mutex) != 0)
        return b->view_order;
    if (b->order_changed && pthread_mutex_trylock(&b->order_mutex) == 0) {
        memcpy(b->view_order, b->order, sizeof b->view_order);
        pthread_mutex_unlock(&b->order_mutex);
        b->order_changed = 0;
    }
    pthread_mutex_unlock(&b->order_mark_mutex);
    return b->view_order;
}

ServerEntry *browser_entry_at(ServerBrowser *b, int row)
{
    if (row < 0 || row >= b->count)
        return nullptr;
    const int *order = browser_view_order(b);
    // A stale view can be shorter than count, so a -1 at or before row means no entry is shown
    // there.
    for (int i = 0; i <= row; i++)
        if (order[i] < 0)
            return nullptr;
    int k = order[row];
    return k >= 0 && k < b->count ? b->entries[k] : nullptr;
}

int is_refreshing(const ServerBrowser *b) { return b->refreshing.load(); }

// ---- the pass (worker thread) -------------------------------------------------------

// Opens server k (or moves on past servers that cannot be reached at once).
static void open_server(ServerBrowser *b, int k)
{
    // A server whose connect cannot even begin is published unreachable at once and skipped; each
    // attempt gets fresh deadlines.
    for (; k < b->count; k++) {
        b->current.store(k);
        int64_t now = net_clock_ms();
        b->deadline_ms = now + BROWSER_SLOT_MS;
        b->connect_deadline_ms = now + BROWSER_CONNECT_MS;
        entry_read(b->entries[k], &b->working);
        if (net_connect_begin(&b->connection, b->working.address) >= 0) {
            b->working.reachable = 1;
            return;
        }
        b->working.reachable = 0;
        entry_publish(b->entries[k], &b->working);
    }
    // Past the last entry the pass is over: current goes back to 0 and refreshing clears, which
    // stops browser_thread_condition.
    net_close(&b->connection);
    b->current.store(0);
    b->refreshing.store(0);
}

void browser_begin_pass(ServerBrowser *b)
{
    polling_browser = b;
    // The browser column's handlers reach the working record through browser_target and this
    // thread's browser through polling_browser.
    browser_target = &b->working;
    b->passes.fetch_add(1);
    b->refreshing.store(1);
    net_close(&b->connection);
    open_server(b, 0);
}

void poll_next_server(ServerBrowser *b)
{
    net_close(&b->connection);
    // open_server ends the pass when current + 1 reaches count.
    open_server(b, b->current.load() + 1);
}

void publish_server_info(ServerBrowser *b)
{
    int k = b->current.load();
    if (k < 0 || k >= b->count)
        return;
    entry_publish(b->entries[k], &b->working);
    // Resorted on the worker so the new values take their place in the order at once.
    browser_sort(b, 1);
}

// The current server gave nothing in time: published as unreachable.
static void give_up_server(ServerBrowser *b)
{
    b->working.reachable = 0;
    int k = b->current.load();
    if (k >= 0 && k < b->count)
        entry_publish(b->entries[k], &b->working);
    poll_next_server(b);
}

void browser_poll_step(ServerBrowser *b, int64_t now_ms)
{
    if (!b->refreshing.load())
        return;
    ServerConnection *c = &b->connection;
    if (c->connecting) {
        // A negative result fails the server; 1 means still connecting, which fails only after the
        // connect deadline.
        int r = net_connect_check(c);
        if (r < 0 || (r == 1 && now_ms > b->connect_deadline_ms)) {
            give_up_server(b);
            return;
        }
    }
    if (c->connected) {
        char buffer[NET_FETCH_BYTES + 1];
        if (net_fetch_buf(c, buffer, nullptr) == 0) {
            // Forcing the last byte to NUL means parse_cmd always gets a terminated buffer.
            buffer[NET_FETCH_BYTES] = '\0';
            int before = b->current.load();
            parse_cmd(CMD_KIND_BROWSER, buffer, nullptr);
            // An INFO line has moved the pass on: the new slot has begun.
            if (b->current.load() != before || !b->refreshing.load())
                return;
        }
    }
    // Checked also when the connection has dropped.
    if (b->refreshing.load() && now_ms > b->deadline_ms)
        give_up_server(b);
}

void browser_publish_current()
{
    // Null until a pass has begun on this thread, so these slots do nothing there.
    if (polling_browser)
        publish_server_info(polling_browser);
}

void browser_next_current()
{
    if (polling_browser)
        poll_next_server(polling_browser);
}

// Adapters in the void pointer shape of a thread loop: start begins a pass, step polls once at the
// current clock, and the condition keeps the loop running while the pass refreshes.
void browser_thread_start(void *browser)
{
    browser_begin_pass(static_cast<ServerBrowser *>(browser));
}

void browser_thread_step(void *browser)
{
    browser_poll_step(static_cast<ServerBrowser *>(browser), net_clock_ms());
}

int browser_thread_condition(void *browser)
{
    return is_refreshing(static_cast<ServerBrowser *>(browser));
}
