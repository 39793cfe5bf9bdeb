#pragma once

// The courseware sets a user keeps on the server: named lists of library items that the
// browser's builders make and its player presents, one file per user in the server's state
// folder (sets/<user>.json). Each change writes the whole file anew beside the old one and
// then replaces it, so that a stop half way leaves the previous sets whole. The items are kept
// by id only: a set whose item has since left the library still lists it, and the route
// describing the set marks it as missing.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>
#include <optional>

class CoursewareSets
{
public:
    static constexpr int kMostSets = 200;     // per user
    static constexpr int kMostItems = 1000;   // per set
    static constexpr int kLongestName = 100;  // characters of a set's name
    static constexpr int kLongestTitle = 200; // characters of its title

    struct Set
    {
        QString name;
        QString kind; // "courseware" or "exercises"
        QString title;
        QStringList items; // item ids, in the order presented
        QString changed;   // when last saved, "yyyy-MM-dd HH:mm:ss"
    };

    struct Outcome
    {
        enum Result
        {
            Done,
            Refused, // what was asked is not allowed (the text says why); nothing changed
            Failed,  // the file could not be read or written (the text says why)
        };
        Result result = Done;
        QString error;
    };

    // Keeps the files in folder (made when first written).
    explicit CoursewareSets(const QString& folder);

    // The user's sets in the order they were first saved; nothing when the file cannot be
    // read (why in error).
    std::optional<QVector<Set>> list(const QString& user, QString* error = nullptr) const;
    // Saves set under its name, replacing a set of that name.
    Outcome put(const QString& user, const Set& set);
    // Refused when the user has no set of that name.
    Outcome remove(const QString& user, const QString& name);

    // Why a set cannot be saved as it is (a name, kind, title or item list out of bounds);
    // empty when it can.
    static QString refusalOf(const Set& set);

    // The file of a user's sets.
    QString fileOf(const QString& user) const;

private:
    std::optional<QVector<Set>> read(const QString& user, QString* error) const;
    Outcome write(const QString& user, const QVector<Set>& sets);

    QString m_folder;
    // One change at a time: each reads the file, changes it and writes it back.
    mutable QMutex m_mutex;
};
