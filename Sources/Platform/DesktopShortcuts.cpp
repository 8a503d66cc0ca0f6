// GIO first: its headers use names that Qt defines as macros.
#include <gio/gio.h>

#include "DesktopShortcuts.h"

#include <QByteArray>

namespace platform {

QStringList gnomeKeyBindingSchemas()
{
    return {"org.gnome.desktop.wm.keybindings", "org.gnome.mutter.keybindings", "org.gnome.shell.keybindings",
            "org.gnome.settings-daemon.plugins.media-keys"};
}

QStringList desktopAccelerators()
{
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
        GSettingsSchema* schema = g_settings_schema_source_lookup(source, id.toUtf8().constData(), TRUE);
        if (!schema)
            continue;
        GSettings* settings = g_settings_new_full(schema, nullptr, nullptr);
        gchar** keys = g_settings_schema_list_keys(schema);
        for (gchar** key = keys; key && *key; ++key) {
            GVariant* value = g_settings_get_value(settings, *key);
            if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
                accelerators.append(QString::fromUtf8(g_variant_get_string(value, nullptr)));
            } else if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
                gsize count = 0;
                const gchar** strings = g_variant_get_strv(value, &count);
                for (gsize i = 0; i < count; ++i)
                    accelerators.append(QString::fromUtf8(strings[i]));
                g_free(strings);
            }
            g_variant_unref(value);
        }
        g_strfreev(keys);
        g_object_unref(settings);
        g_settings_schema_unref(schema);
    }
    return accelerators;
}

} // namespace platform
