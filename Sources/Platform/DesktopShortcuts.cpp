// GIO first: its headers use names that Qt defines as macros.
#include <gio/gio.h>

#include "GLibPointers.h"

#include "DesktopShortcuts.h"

#include <QByteArray>
#include <memory>

namespace platform {
namespace {

// unique_ptr skips its deleter for a null pointer, so these three never pass null to GLib and a
// lookup that finds nothing needs no special cleanup.
struct SchemaUnref {
    void operator()(GSettingsSchema* schema) const noexcept { g_settings_schema_unref(schema); }
};
struct VariantUnref {
    void operator()(GVariant* value) const noexcept { g_variant_unref(value); }
};
struct StringsFree {
    void operator()(gchar** strings) const noexcept { g_strfreev(strings); }
};
using Schema = std::unique_ptr<GSettingsSchema, SchemaUnref>;
using Variant = std::unique_ptr<GVariant, VariantUnref>;
using Strings = std::unique_ptr<gchar*, StringsFree>;

} // namespace

QStringList gnomeKeyBindingSchemas()
{
    return {"org.gnome.desktop.wm.keybindings", "org.gnome.mutter.keybindings", "org.gnome.shell.keybindings",
            "org.gnome.settings-daemon.plugins.media-keys"};
}

QStringList desktopAccelerators()
{
    // The variable can hold several names separated by colons: "ubuntu:GNOME" splits into two and
    // the second one matches. When it is unset, no part matches and the result is empty.
    const QByteArrayList desktops = qgetenv("XDG_CURRENT_DESKTOP").split(':');
    for (const QByteArray& desktop : desktops)
        if (desktop.compare("GNOME", Qt::CaseInsensitive) == 0)
            return gsettingsAccelerators(gnomeKeyBindingSchemas());
    return {};
}

QStringList gsettingsAccelerators(const QStringList& schemaIds)
{
    QStringList accelerators;
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source)
        return accelerators;
    for (const QString& id : schemaIds) {
        // TRUE also searches the parent sources of the default one. The lookup has to come first
        // because GSettings aborts the process when asked for a schema that is not installed.
        const Schema schema(g_settings_schema_source_lookup(source, id.toUtf8().constData(), TRUE));
        if (!schema)
            continue;
        // The null backend selects the default one, and the null path takes the path fixed in the
        // schema, so an id passed in must not name a relocatable schema, which has none.
        const GObjectPtr<GSettings> settings(g_settings_new_full(schema.get(), nullptr, nullptr));
        const Strings keys(g_settings_schema_list_keys(schema.get()));
        for (gchar** key = keys.get(); key && *key; ++key) {
            const Variant value(g_settings_get_value(settings.get(), *key));
            // Keys of other types are passed over. An empty string is still appended as an entry,
            // while an empty array adds nothing.
            if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
                accelerators.append(QString::fromUtf8(g_variant_get_string(value.get(), nullptr)));
            } else if (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
                gsize count = 0;
                // Only the array is allocated here; the strings in it belong to the variant, so
                // `value` must outlive this loop and the strings must not be freed one by one.
                const std::unique_ptr<const gchar*, GFree> strings(g_variant_get_strv(value.get(), &count));
                for (gsize i = 0; i < count; ++i)
                    accelerators.append(QString::fromUtf8(strings.get()[i]));
            }
        }
    }
    return accelerators;
}

} // namespace platform
