#pragma once
// Desktop entries of the size and shape a distribution installs (Name, GenericName, Comment and Keywords
// translated into 36 languages, MIME types, a desktop action), for measuring lookups on a desktop with
// many applications installed. Each entry has its own id, program and window class, none of them a real
// application's.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace benchmarks {

inline QByteArray desktopEntryText(const QString& prefix, int n)
{
    static const char* const languages[] = {"ar", "bg", "ca", "cs", "da", "de", "el", "en_GB", "es", "et", "eu", "fa",
                                            "fi", "fr", "gl", "he", "hr", "hu", "id", "it", "ja", "ko", "lt", "nb",
                                            "nl", "pl", "pt", "pt_BR", "ro", "ru", "sk", "sl", "sr", "sv", "tr", "zh_CN"};
    const QByteArray name = QStringLiteral("%1 Application %2").arg(prefix).arg(n).toUtf8();
    const QByteArray program = QStringLiteral("%1-app-%2").arg(prefix.toLower()).arg(n).toUtf8();
    QByteArray text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + name + "\n";
    for (const char* language : languages)
        text += "Name[" + QByteArray(language) + "]=" + name + " (" + language + ")\n";
    text += "GenericName=Text Editor\n";
    for (const char* language : languages)
        text += "GenericName[" + QByteArray(language) + "]=Éditeur de texte " + language + "\n";
    text += "Comment=View and edit documents of every kind\n";
    for (const char* language : languages)
        text += "Comment[" + QByteArray(language) + "]=Afficher et modifier des documents (" + language + ")\n";
    text += "Keywords=text;editor;document;notes;\n";
    for (const char* language : languages)
        text += "Keywords[" + QByteArray(language) + "]=texte;éditeur;document;" + language + ";\n";
    text += "Exec=/usr/bin/" + program + " %U\nIcon=" + program + "\nTerminal=false\nStartupNotify=true\n"
            "StartupWMClass=" + name.simplified().replace(' ', "") + "\n"
            "Categories=GTK;Utility;TextEditor;\n"
            "MimeType=text/plain;text/markdown;text/x-csrc;text/x-chdr;application/x-shellscript;\n"
            "Actions=new-window;\n\n[Desktop Action new-window]\nName=New Window\nExec=/usr/bin/" + program +
            " --new-window\n";
    return text;
}

// Writes `count` entries "org.example.<prefix><n>.desktop" into `folder` (made when missing); false when a
// file cannot be written.
inline bool writeDesktopEntries(const QString& folder, const QString& prefix, int count)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int n = 0; n < count; ++n) {
        QFile file(QDir(folder).filePath(QStringLiteral("org.example.%1%2.desktop").arg(prefix).arg(n)));
        if (!file.open(QIODevice::WriteOnly) || file.write(desktopEntryText(prefix, n)) < 0)
            return false;
    }
    return true;
}

} // namespace benchmarks
