#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace brimsel {

// The rules of the page toolkit that are not drawing: the text a guarded
// failure shows, what a form gives back, the initials and fills of avatars
// and the colours of rows.

// The failure's text without its first "Bad state: " (the app's own checks
// put it before their message; a second occurrence stays).
QString guardText(const QString& failure);
// The form's texts in order: trimmed, except obscured fields (passwords),
// which are given back exactly as typed.
QStringList formTexts(const QStringList& texts, const QList<bool>& obscured);
// The first user-perceived character of the first word, in upper case;
// combining marks and emoji sequences stay whole. "" for a blank name.
QString avatarInitials(const QString& name);

inline constexpr QRgb kDestructiveColor = 0xFFFF3B30;
inline constexpr QRgb kAmberFill = 0xFFFF9500;
inline constexpr QRgb kGroupFill = 0xFF5856D6;

QColor tileTitleColor(bool destructive, bool accent, const QColor& tint, const QColor& normal);
QColor avatarFill(bool group, bool amber, const QColor& tint);

// The same rules for QML (the singleton `Toolkit`).
class Toolkit : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  Q_INVOKABLE QString guardText(const QString& failure) const;
  // `fields` are the form's field maps ({label, initial, obscure}).
  Q_INVOKABLE QStringList formTexts(const QStringList& texts, const QVariantList& fields) const;
  Q_INVOKABLE QString initials(const QString& name) const;
  Q_INVOKABLE QColor tileTitleColor(bool destructive, bool accent, const QColor& tint,
                                    const QColor& normal) const;
  Q_INVOKABLE QColor avatarFill(bool group, bool amber, const QColor& tint) const;
};

}  // namespace brimsel
