#pragma once

// The translation context of the point-file messages, and the pieces every message shares.

#include <QByteArrayView>
#include <QCoreApplication>
#include <QString>

class PointFile
{
    Q_DECLARE_TR_FUNCTIONS(PointFile)
};

// Bytes from a file as a message may quote them: at most a few dozen characters, control
// characters shown as U+FFFD, an ellipsis where it was cut.
QString quotedBytes(QByteArrayView bytes);

// A count as a user reads it, with the locale's group separators.
QString countText(qint64 n);

// The window's refusal of a file whose columns are not two: how many it has (where says how that
// is known: its first line of numbers or its shape), and where such a file is read.
QString otherColumnsMessage(const QString &name, qint64 columns, const QString &where);
