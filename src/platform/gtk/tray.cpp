// The tray as our own StatusNotifierItem with a com.canonical.dbusmenu menu, so that a left
// click (Activate) reaches us as well as the menu choices.
#include <gio/gio.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <mutex>

#include "platform/gtk/desktop.hpp"

namespace korvane::platform {
namespace {

// The watcher is told only a bus name, so the item has to sit at this path, where tray hosts look
// for it.
constexpr const char* kItemPath = "/StatusNotifierItem";
// Tray hosts learn this path from the item's Menu property.
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";

// The order of the two interfaces matters: start_sni_tray exports the first at the item path and
// the second at the menu path by index. GDBus checks incoming calls against these signatures, so
// on_method can unpack the parameters without checking their types, and a changed signature needs
// the matching format string there changed too.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/><signal name="NewIcon"/><signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
   <arg name="propertyNames" type="as" direction="in"/>
   <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
   <arg name="properties" type="a(ia{sv})" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
   <arg name="value" type="v" direction="out"/>
  </method>
  <method name="Event">
   <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
   <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg name="ids" type="ai" direction="in"/><arg name="updatesNeeded" type="ai" direction="out"/>
   <arg name="idErrors" type="ai" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
  </signal>
  <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
  <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
 </interface>
</node>)xml";

}  // namespace

// Holds what the two exported D-Bus objects answer from, and the registrations that keep them
// exported. Menu ids are positions: 0 is the root and n stands for items[n - 1], so an id has a
// meaning only for the current list. GDBus gets a plain pointer to this object, so it must live
// until its destructor has withdrawn the registrations.
class SniTray {
  public:
    TrayActions actions;
    std::string tooltip;
    std::string icon_name;
    std::string bus_name;
    GDBusConnection* bus = nullptr;
    GDBusNodeInfo* info = nullptr;
    // Zero means not obtained, which lets the destructor undo a start that stopped halfway.
    guint item_id = 0, menu_id = 0, owner_id = 0, watch_id = 0;
    // Goes out with each layout and grows when the menu is rebuilt, so a tray host can tell an old
    // layout from a new one.
    std::uint32_t revision = 1;
    // The menu exists from the start, so layout requests can be answered before relabel_sni_tray
    // sets a language.
    std::vector<TrayMenuItem> items = build_tray_menu("system");

    // The watch, the name and the exports are given up while the connection is still held; the
    // connection's own reference goes last because the calls before it need it.
    ~SniTray() {
        if (watch_id) g_bus_unwatch_name(watch_id);
        if (owner_id) g_bus_unown_name(owner_id);
        if (item_id) g_dbus_connection_unregister_object(bus, item_id);
        if (menu_id) g_dbus_connection_unregister_object(bus, menu_id);
        if (info) g_dbus_node_info_unref(info);
        if (bus) g_object_unref(bus);
    }

    // Builds the property map of one menu entry. The id must have passed valid(), as it is used as
    // an index here. The result is a floating reference: a caller either puts it into another
    // variant or sinks it.
    GVariant* item_properties(int id) const {
        GVariantBuilder props;
        g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
        // The root has no entry in the list; it only tells the host that it has children.
        if (id == 0) {
            g_variant_builder_add(&props, "{sv}", "children-display",
                                  g_variant_new_string("submenu"));
        } else if (const auto& item = items[static_cast<std::size_t>(id - 1)]; item.separator) {
            g_variant_builder_add(&props, "{sv}", "type", g_variant_new_string("separator"));
        } else {
            // GLib needs a null-terminated string, which the copy guarantees.
            const std::string label(item.label);
            g_variant_builder_add(&props, "{sv}", "label", g_variant_new_string(label.c_str()));
            g_variant_builder_add(&props, "{sv}", "enabled", g_variant_new_boolean(TRUE));
            g_variant_builder_add(&props, "{sv}", "visible", g_variant_new_boolean(TRUE));
        }
        return g_variant_builder_end(&props);
    }

    // The upper bound is included because ids start one above the index: with five items, 0 to 5
    // are valid.
    bool valid(int id) const { return id >= 0 && id <= static_cast<int>(items.size()); }

    // Builds an entry with its children. Only the root has any, so the recursion ends one level
    // down: with three items, layout(0) holds layout(1), layout(2) and layout(3), each with an
    // empty child list.
    GVariant* layout(int id) const {
        GVariantBuilder children;
        g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
        if (id == 0)
            for (int i = 1; i <= static_cast<int>(items.size()); ++i)
                g_variant_builder_add(&children, "v", layout(i));
        return g_variant_new("(i@a{sv}av)", id, item_properties(id), &children);
    }

    // Runs the action of a clicked entry. The id comes from the tray host, so it is checked again
    // here: the root and unknown ids do nothing, nor does an entry without an action id. Id 2 runs
    // the action of items[1].
    void choose(int id) {
        if (id < 1 || id > static_cast<int>(items.size())) return;
        const std::string choice(items[static_cast<std::size_t>(id - 1)].id);
        if (!choice.empty()) on_tray_menu_event(choice, actions);
    }

    void register_with_watcher() {
        // Nobody waits for the reply, so a refusal goes unnoticed. The bus name has to be set
        // before this is called.
        g_dbus_connection_call(bus, kWatcher, "/StatusNotifierWatcher", kWatcher,
                               "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name.c_str()),
                               nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
    }
};

namespace {

// Serves the methods of both exported objects, told apart by the interface name. Each path must
// answer the invocation once, since answering also gives up the handler's reference to it.
void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
               const gchar* method, GVariant* params, GDBusMethodInvocation* call, gpointer data) {
    auto* tray = static_cast<SniTray*>(data);
    const std::string_view name = method;
    if (std::string_view(interface) == "org.kde.StatusNotifierItem") {
        if (name == "Activate") on_tray_icon_click(tray->actions);
        // The menu opens on the secondary button through the Menu property; the other
        // gestures do nothing.
        g_dbus_method_invocation_return_value(call, nullptr);
        return;
    }
    if (name == "GetLayout") {
        gint32 parent = 0, depth = 0;
        // The depth and the property names do not narrow the answer: the entry is given with its
        // whole subtree and all its properties.
        g_variant_get(params, "(ii^a&s)", &parent, &depth, nullptr);
        // Must come before layout(), which would index the list with the id.
        if (!tray->valid(parent)) {
            g_dbus_method_invocation_return_dbus_error(call, "com.canonical.dbusmenu.Error",
                                                       "no such item");
            return;
        }
        g_dbus_method_invocation_return_value(
            call, g_variant_new("(u@(ia{sv}av))", tray->revision, tray->layout(parent)));
    } else if (name == "GetGroupProperties") {
        GVariantIter* ids = nullptr;
        g_variant_get(params, "(ai^a&s)", &ids, nullptr);
        GVariantBuilder out;
        g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
        gint32 id = 0;
        // Unknown ids are left out instead of failing the whole call: with five items, asking for
        // 0, 2 and 9 answers for 0 and 2.
        while (g_variant_iter_loop(ids, "i", &id))
            if (tray->valid(id))
                g_variant_builder_add(&out, "(i@a{sv})", id, tray->item_properties(id));
        g_variant_iter_free(ids);
        g_dbus_method_invocation_return_value(call, g_variant_new("(a(ia{sv}))", &out));
    } else if (name == "GetProperty") {
        gint32 id = 0;
        const gchar* key = nullptr;
        g_variant_get(params, "(i&s)", &id, &key);
        GVariant* value = nullptr;
        if (tray->valid(id)) {
            // The map comes as a floating reference, so it is sunk to be owned and released here;
            // the value looked up has a reference of its own and outlives it.
            GVariant* props = g_variant_ref_sink(tray->item_properties(id));
            value = g_variant_lookup_value(props, key, nullptr);
            g_variant_unref(props);
        }
        // An unknown id and a property the entry does not have, such as the label of a separator,
        // end in the same error.
        if (!value) {
            g_dbus_method_invocation_return_dbus_error(call, "com.canonical.dbusmenu.Error",
                                                       "no such property");
            return;
        }
        // The tuple takes its own reference to the value, so the one from the lookup is still ours
        // to release.
        g_dbus_method_invocation_return_value(call, g_variant_new("(v)", value));
        g_variant_unref(value);
    } else if (name == "Event") {
        gint32 id = 0;
        const gchar* event = nullptr;
        g_variant_get(params, "(i&svu)", &id, &event, nullptr, nullptr);
        // Answered before the choice runs, so the tray host does not wait for the action. Events
        // other than a click are accepted and ignored.
        g_dbus_method_invocation_return_value(call, nullptr);
        if (std::string_view(event) == "clicked") tray->choose(id);
    } else if (name == "EventGroup") {
        GVariantIter* events = nullptr;
        g_variant_get(params, "(a(isvu))", &events);
        // Clicks are collected first and run after the answer, in the order they came.
        std::vector<int> clicked;
        gint32 id = 0;
        const gchar* event = nullptr;
        GVariant* payload = nullptr;
        guint32 time = 0;
        // The loop call frees the payload of each round when it fetches the next. Leaving the loop
        // early would make that release our task.
        while (g_variant_iter_loop(events, "(i&svu)", &id, &event, &payload, &time))
            if (std::string_view(event) == "clicked") clicked.push_back(id);
        g_variant_iter_free(events);
        // No id is reported as wrong, as choose() ignores unknown ones. An empty array has no
        // element to take its type from, so the type is named.
        g_dbus_method_invocation_return_value(
            call, g_variant_new("(@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0)));
        for (int chosen : clicked) tray->choose(chosen);
    } else if (name == "AboutToShow") {
        // Nothing has to be refreshed before the menu opens: a changed menu is announced by the
        // LayoutUpdated signal.
        g_dbus_method_invocation_return_value(call, g_variant_new("(b)", FALSE));
    } else if (name == "AboutToShowGroup") {
        // Two empty lists: no entry needs an update, and no id is in error.
        GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
        GVariant* none2 = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
        g_dbus_method_invocation_return_value(call, g_variant_new("(@ai@ai)", none, none2));
    } else {
        // GDBus itself refuses methods that the XML does not declare, so this catches one declared
        // there without a branch here.
        g_dbus_method_invocation_return_dbus_error(call, "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "unknown method");
    }
}

// Answers property reads for both objects. The values are new floating references that GDBus takes
// over. A property added to the XML needs a branch here of the same type.
GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                      const gchar* property, GError**, gpointer data) {
    auto* tray = static_cast<SniTray*>(data);
    const std::string_view name = property;
    if (std::string_view(interface) == "com.canonical.dbusmenu") {
        if (name == "Version") return g_variant_new_uint32(3);
        if (name == "TextDirection") return g_variant_new_string("ltr");
        if (name == "Status") return g_variant_new_string("normal");
        // IconThemePath is the one menu property left at this point, and its type is a list of
        // strings; a new menu property of another type must be handled above this line.
        return g_variant_new_strv(nullptr, 0);
    }
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    // The temporary string lives until the end of the statement, and the variant has copied its
    // text by then.
    if (name == "Id") return g_variant_new_string(std::string(kTrayId).c_str());
    if (name == "Title") return g_variant_new_string("Korvane");
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconName") return g_variant_new_string(tray->icon_name.c_str());
    // No pixel data is offered, so the host has to find the icon by its name.
    if (name == "IconPixmap") return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (name == "OverlayIconName" || name == "AttentionIconName") return g_variant_new_string("");
    // The four parts are the icon name, the pixel data, the title and the longer text; the tooltip
    // goes into the title.
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", tray->icon_name.c_str(),
                             g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                             tray->tooltip.c_str(), "");
    // Tells the host that a left click is to call Activate and not open the menu.
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    return nullptr;
}

// There is no setter because the XML declares the properties as read-only.
const GDBusInterfaceVTable kVTable = {on_method, on_property, nullptr, {}};

}  // namespace

// Connects to the session bus, exports both objects, asks for the name and then watches for the
// watcher. A failure returns early, and dropping the half-built tray undoes the steps already
// taken. The caller must keep the returned pointer, because the callbacks hold no reference to the
// tray.
Result<std::shared_ptr<SniTray>> start_sni_tray(TrayActions actions, std::string tooltip,
                                                std::string icon_name) {
    auto tray = std::make_shared<SniTray>();
    tray->actions = std::move(actions);
    tray->tooltip = std::move(tooltip);
    tray->icon_name = std::move(icon_name);
    GError* error = nullptr;
    tray->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Joins our text with GLib's message, as in "no session bus: " and the reason, and frees the
    // error. It captures the error by reference, so it reports whatever the latest step has set.
    auto failed = [&error](std::string_view what) {
        std::string text = std::string(what) + (error ? std::string(": ") + error->message : "");
        if (error) g_error_free(error);
        return fail(ErrorKind::Io, text);
    };
    if (!tray->bus) return failed("no session bus");
    tray->info = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!tray->info) return failed("tray interface");
    tray->item_id = g_dbus_connection_register_object(
        tray->bus, kItemPath, tray->info->interfaces[0], &kVTable, tray.get(), nullptr, &error);
    // An id of zero is how GDBus reports that the export failed.
    if (!tray->item_id) return failed("cannot export the tray item");
    tray->menu_id = g_dbus_connection_register_object(
        tray->bus, kMenuPath, tray->info->interfaces[1], &kVTable, tray.get(), nullptr, &error);
    if (!tray->menu_id) return failed("cannot export the tray menu");
    // The process id keeps two running instances apart: process 4321 asks for
    // org.kde.StatusNotifierItem-4321-1.
    tray->bus_name = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    // The objects are exported before the name is requested, so whoever finds the name also finds
    // them. The request precedes the watch, whose callback passes this name on.
    tray->owner_id =
        g_bus_own_name_on_connection(tray->bus, tray->bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                     nullptr, nullptr, nullptr, nullptr);
    // A desktop whose watcher starts later (or restarts) still gets the item.
    tray->watch_id = g_bus_watch_name_on_connection(
        tray->bus, kWatcher, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) {
            // Also runs when the watcher is already there as the watch begins, so this is the
            // place of the first registration too.
            static_cast<SniTray*>(data)->register_with_watcher();
        },
        nullptr, tray.get(), nullptr);
    return tray;
}

// Replaces the menu texts for a new language. The work holds the shared pointer, so the tray lives
// until it has run, even if the caller lets go of it meanwhile.
void relabel_sni_tray(const std::shared_ptr<SniTray>& tray, std::string language) {
    if (!tray) return;
    run_on_main([tray, language = std::move(language)] {
        tray->items = build_tray_menu(language);
        // Raised after the new items are in place and before the signal, which carries it: the
        // first relabel announces revision 2. Parent 0 in the signal names the root, so the host
        // reads the whole menu again.
        ++tray->revision;
        g_dbus_connection_emit_signal(tray->bus, nullptr, kMenuPath, "com.canonical.dbusmenu",
                                      "LayoutUpdated", g_variant_new("(ui)", tray->revision, 0),
                                      nullptr);
    });
}

}  // namespace korvane::platform
