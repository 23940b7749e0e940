#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

// A fax this client sent: kept by the connection manager from the request until its first
// final state, so the upload can start once the phone system accepted it. Main thread only.
class KVFaxCall : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString faxId MEMBER faxId)
    Q_PROPERTY(QString faxState MEMBER faxState)
    Q_PROPERTY(QString faxNumber MEMBER faxNumber)
    Q_PROPERTY(QString faxFile MEMBER faxFile)
    Q_PROPERTY(QString faxFileName MEMBER faxFileName)
    Q_PROPERTY(QString faxFileSize MEMBER faxFileSize)
    Q_PROPERTY(QString digestName MEMBER digestName)
    Q_PROPERTY(bool finished MEMBER finished)
public:
    explicit KVFaxCall(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    static KVFaxCall *faxCallWithId(const QString &id, QObject *parent = nullptr)
    {
        auto *call = new KVFaxCall(parent);
        call->faxId = id;
        return call;
    }

    QString faxId;
    QString faxState;
    QDateTime timestamp = QDateTime::currentDateTime();
    QString faxNumber;
    QString slotID;
    QString faxFile;
    QString faxFileName;
    QString faxFileSize;
    quint64 blockNumber = 0;
    QString digestName;
    bool finished = false;
    // Who asked for the fax (a script's command), told of the accepted fax id; not owned.
    QPointer<QObject> requester;
};
