/*
 * Checks one package against the revision server. setup asks for the latest revision. When that is
 * above the installed one, information requests the change list of each revision in between,
 * capped at MaxRevisionsPerRun. When all the lists have arrived, merge folds them with
 * mergeRevisions and emits revinfo with the revision reached, the files to add and the paths to
 * remove. A failed fetch, a bad revision or a refused path emits reverror and then revinfo with
 * the installed revision and empty lists, and done makes later replies be ignored.
 */
#include "revcheck.h"

#include "network.h"

#include <QDebug>

namespace {

// The latest-revision body: white space and a sign before the digits,
// nothing after them (not even a line break), within 32 signed bits.
bool readRevision(const QByteArray &body, int *value)
{
    int i = 0;
    // Examples: " +42" skips the space and reads 42. "42\n" fails on the trailing line break. "-"
    // alone fails because it has no digits. "99999999999" fails the 32-bit range.
    while (i < body.size() && (body.at(i) == ' ' || (body.at(i) >= '\t' && body.at(i) <= '\r')))
        ++i;
    const QByteArray number = body.mid(i);
    int digits = number.startsWith('-') || number.startsWith('+') ? 1 : 0;
    if (digits >= number.size())
        return false;
    for (int k = digits; k < number.size(); ++k) {
        if (number.at(k) < '0' || number.at(k) > '9')
            return false;
    }
    bool ok = false;
    *value = number.toInt(&ok, 10);
    return ok;
}

} // namespace

revcheck::revcheck() : net(new network)
{
    qRegisterMetaType<file>("file");
    qRegisterMetaType<QMap<QString, file>>("QMap<QString,file>");
    connect(net, &network::information, this, &revcheck::information);
}

revcheck::~revcheck()
{
    delete net;
}

void revcheck::setup(const QString &packageId, const QString &installed)
{
    package = packageId;
    bool ok = false;
    // installed is read as unsigned first. If that fails, it is read as signed, so a negative
    // value wraps, for example "-2" to 4294967294. Anything else becomes 0.
    installedRevision = installed.toUInt(&ok, 10);
    if (!ok)
        installedRevision = quint32(installed.toInt(&ok, 10));
    if (!ok)
        installedRevision = 0;
    received = 0;
    net->get(QStringLiteral("http://") + revHost + QStringLiteral("/p/") + package + QStringLiteral("/rev"));
}

void revcheck::failCheck(const QString &text)
{
    done = true;
    emit reverror(text);
    emit revinfo(installedRevision, QMap<QString, file>(), QList<QString>());
}

void revcheck::information(uint id, QByteArray data, int size, bool ok)
{
    Q_UNUSED(size);
    if (done)
        return;
    qDebug().noquote() << "revcheck reply" << id << data.left(200);
    const QString fetchError =
        QStringLiteral("Error: Failed to fetch ") + package + QLatin1Char(':') + QString::number(installedRevision);
    // Reply 1 is taken as the latest-revision reply, the first request of this checker's own
    // downloader; every other id is a change list.
    if (id == 1) {
        if (!ok) {
            failCheck(fetchError);
            return;
        }
        int latest = 0;
        if (!readRevision(data, &latest) || latest < 0) {
            failCheck(QStringLiteral("Error: Invalid revision for ") + package);
            return;
        }
        targetRevision = quint32(latest);
        // When the package is already current or ahead, the result is empty and no change lists
        // are requested.
        if (installedRevision >= targetRevision) {
            done = true;
            emit revinfo(installedRevision, QMap<QString, file>(), QList<QString>());
            return;
        }
        // A package far behind goes MaxRevisionsPerRun further; the next run
        // goes on from there. targetRevision > installedRevision +
        // MaxRevisionsPerRun here, so the sum cannot wrap.
        if (targetRevision - installedRevision > MaxRevisionsPerRun)
            targetRevision = installedRevision + MaxRevisionsPerRun;
        // Example: installed 10 and latest 13 give three requests, for revisions 11, 12 and 13,
        // stored at positions 0, 1 and 2.
        const quint32 count = targetRevision - installedRevision;
        for (quint32 i = 0; i < count; ++i) {
            lists.append(QByteArray());
            const QString url = QStringLiteral("http://") + revHost + QStringLiteral("/p/") + package +
                                QLatin1Char('/') + QString::number(installedRevision + 1 + i) + QStringLiteral("/rev");
            requestIndex.insert(net->get(url), int(i));
        }
        return;
    }
    auto it = requestIndex.find(id);
    // An id with no pending position, including a repeated reply, reports an error but does not
    // end the check.
    if (it == requestIndex.end() || it.value() >= lists.size()) {
        emit reverror(fetchError);
        return;
    }
    // A change list that did not arrive is no empty revision.
    if (!ok) {
        failCheck(fetchError);
        return;
    }
    lists[it.value()] = data;
    requestIndex.erase(it);
    ++received;
    // The merge runs once, when the count reaches the number of revisions requested.
    if (quint32(received) == targetRevision - installedRevision)
        merge();
}

void revcheck::parseList(int position, QList<file> *adds, QList<QString> *removes)
{
    const ParsedList parsed =
        parseChangeList(package, installedRevision + 1 + quint32(position), lists.value(position));
    if (parsed.malformed)
        return;
    *adds += parsed.adds;
    *removes += parsed.removes;
}

void revcheck::merge()
{
    const MergeResult r = mergeRevisions(package, installedRevision, lists);
    // A refused path fails the whole package, so nothing of it is staged.
    if (r.refused) {
        failCheck(QStringLiteral("Error: Refused path in ") + package + QLatin1Char(':') + QString::number(r.revision) +
                  QStringLiteral(" - ") + r.refusedPath);
        return;
    }
    targetRevision = r.revision;
    done = true;
    qDebug().noquote() << "revcheck merged" << package << r.revision << r.adds.keys() << r.removes;
    emit revinfo(r.revision, r.adds, r.removes);
}
