// A stand-in notification area for tray tests: owns org.kde.StatusNotifierWatcher on the session
// bus (as a desktop's panel does), starts PROGRAM on that bus once it owns the name, writes one
// line "registered SERVICE" to LOG for each item that registers, and ends with PROGRAM's status.
//
//   kvx_sn_watcher LOG -- PROGRAM [ARGS...]     (run it under dbus-run-session)
#include <gio/gio.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The interface description parsed in main; the object is registered with its first interface, so
// method calls and property reads are checked against it before reaching on_call and on_get.
constexpr const char* introspection = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

// Shared by every callback through the user-data pointer; it lives in main for the whole run of
// the loop.
struct State {
  const char* log = nullptr;
  std::vector<char*> program;
  // Items in order of registration, duplicates kept; the RegisteredStatusNotifierItems property
  // returns them.
  std::vector<std::string> items;
  GMainLoop* loop = nullptr;
  // Stays 1 unless on_exit records how PROGRAM ended, for instance when spawning fails.
  int status = 1;
};

// Every method gets an empty reply; only RegisterStatusNotifierItem is recorded, logged and
// announced.
void on_call(GDBusConnection* bus, const gchar* sender, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
  auto* state = static_cast<State*>(data);
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // "&s" borrows the string inside params rather than copying it, so service is valid only while
    // params lives.
    g_variant_get(params, "(&s)", &service);
    // An item may name its object path only; its bus name is then the sender's.
    const std::string item = service && service[0] == '/' ? std::string(sender) + service : std::string(service ? service : "");
    state->items.push_back(item);
    // The log is opened and closed for each line, so a test reading it sees each line as soon as
    // it is written.
    if (FILE* f = std::fopen(state->log, "a")) {
      std::fprintf(f, "registered %s\n", item.c_str());
      std::fclose(f);
    }
    // A null destination broadcasts the signal to every listener on the bus.
    g_dbus_connection_emit_signal(bus, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                  "StatusNotifierItemRegistered", g_variant_new("(s)", item.c_str()), nullptr);
  }
  // RegisterStatusNotifierHost also ends here, accepted without storing anything.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Any property other than the two named falls through to the last case, which builds
// RegisteredStatusNotifierItems.
GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                 gpointer data) {
  auto* state = static_cast<State*>(data);
  // Reports a host as present whether or not one has registered.
  if (std::strcmp(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const auto& i : state->items) g_variant_builder_add(&items, "s", i.c_str());
  return g_variant_builder_end(&items);
}

// Called by the child watch when PROGRAM ends; the status becomes the exit code, or 128 plus the
// signal number.
void on_exit(GPid pid, gint status, gpointer data) {
  auto* state = static_cast<State*>(data);
  state->status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  g_spawn_close_pid(pid);
  g_main_loop_quit(state->loop);
}

// Runs once the name is owned, so PROGRAM only starts when the watcher is already reachable under
// that name.
void on_name(GDBusConnection*, const gchar*, gpointer data) {
  auto* state = static_cast<State*>(data);
  GPid pid = 0;
  GError* error = nullptr;
  // DO_NOT_REAP_CHILD leaves the child unreaped so that the child watch added below can collect
  // its status.
  if (!g_spawn_async(nullptr, state->program.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_CHILD_INHERITS_STDIN),
                     nullptr, nullptr, &pid, &error)) {
    std::fprintf(stderr, "kvx_sn_watcher: %s\n", error->message);
    // Quitting here leaves the status at 1.
    g_main_loop_quit(state->loop);
    return;
  }
  g_child_watch_add(pid, on_exit, state);
}

}  // namespace

int main(int argc, char** argv) {
  // argv[2] must be "--", and at least PROGRAM must follow it.
  if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: kvx_sn_watcher LOG -- PROGRAM [ARGS...]\n");
    return 2;
  }
  State state;
  state.log = argv[1];
  for (int i = 3; i < argc; ++i) state.program.push_back(argv[i]);
  // g_spawn_async takes a null-terminated argument vector.
  state.program.push_back(nullptr);
  state.loop = g_main_loop_new(nullptr, FALSE);

  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::fprintf(stderr, "kvx_sn_watcher: %s\n", error->message);
    return 2;
  }
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, nullptr);
  // There is no property setter, matching the read-only properties.
  static const GDBusInterfaceVTable vtable = {on_call, on_get, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, &state, nullptr,
                                    nullptr);
  // With no flags and no name-lost handler, a name already owned elsewhere means on_name never
  // runs and PROGRAM is never started.
  g_bus_own_name_on_connection(bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_name, nullptr,
                               &state, nullptr);
  g_main_loop_run(state.loop);
  // PROGRAM's status, whatever the bus library keeps allocated until exit.
  std::fflush(nullptr);
  // _Exit skips destructors and atexit handlers, which is why stdio is flushed by hand just
  // before.
  std::_Exit(state.status);
}
