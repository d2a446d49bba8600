/*
 * Relays W3GS frames between the local game socket (outgoing) and the game server socket
 * (incoming), and keeps a running game going across server drops. localRead and serverRead add
 * arriving bytes to the connection's buffers, cut out whole frames, rewrite or consume control
 * frames and forward the rest in batches of at most maxBatch bytes; handleServerFrame decides what
 * happens to each server frame. Frames sent by the local game are kept in a ring, so that a server
 * resync frame can replay them. When the server drops during a running game, the lag screen goes
 * up, local output is held and timeOutCheck keeps retrying the connection. closeRelay and
 * endConnection set ended once and delete the connection later, so each entry point checks ended
 * first.
 */
#include "gamelink.h"

#include "gameconn.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace {

// Prefix for the relay's lifecycle log lines.
const QByteArray tag = "[GS::GAMELINK] ";
const QByteArray startLag = QByteArray::fromHex("f7100a00010100000000");
const QByteArray stopLag = QByteArray::fromHex("f71109000100000000");
const QByteArray emptyAction = QByteArray::fromHex("f70c06000000");

int u16(const QByteArray &b, int at)
{
    return quint8(b.at(at)) | (quint8(b.at(at + 1)) << 8);
}

// Writes the value low byte first: 300 becomes 2c 01.
void putU16(QByteArray &b, int at, int value)
{
    b[at] = char(value & 0xff);
    b[at + 1] = char((value >> 8) & 0xff);
}

QByteArray num(qint64 n)
{
    return QByteArray::number(n);
}

} // namespace

// ---- module object -------------------------------------------------------------

__GS::__GS()
{
    // sendInterval holds the two bytes used to expand 0xf8 until a 0x49 frame replaces them. The
    // timers have no parent, so the destructor deletes them.
    enabled = true;
    translator = new __L2L;
    translator->owner = this;
    gameName = QStringLiteral("Warcraft III : The Frozen Throne");
    spare = 1;
    sendInterval = QByteArray::fromHex("5000");
    refreshTimer = new QTimer;
    connect(refreshTimer, &QTimer::timeout, this, &__GS::refresh);
    checkTimer = new QTimer;
    connect(checkTimer, &QTimer::timeout, this, &__GS::timeOutCheck);
}

__GS::~__GS()
{
    log(tag + "DELETED - VERSION 4.6.0");
    delete checkTimer;
    delete refreshTimer;
    delete translator;
}

L2L *__GS::l2l()
{
    return translator;
}

GS *__GS::create()
{
    return new __GS;
}

void __GS::pushSentPacket(const QByteArray &frame)
{
    // ringIndex is the next slot to fill, and the oldest frame is overwritten; after slot
    // ringSize-1 the index goes back to 0.
    sentRing[size_t(ringIndex)] = frame;
    ringIndex = ringIndex == ringSize - 1 ? 0 : ringIndex + 1;
}

QByteArray __GS::buildChatFromHost(const QByteArray &text)
{
    // 12 fixed bytes, the text and a zero give a length of 13 + text size: "hi" gives 15, stored
    // as 0f 00.
    QByteArray f = QByteArray::fromHex("f70f00000102012000000000");
    putU16(f, 2, 13 + text.size());
    f += text;
    f += '\0';
    return f;
}

bool __GS::serverLinkUp() const
{
    return connection && connection->incoming && connection->incoming->state() == QAbstractSocket::ConnectedState;
}

void __GS::writeLocal(const QByteArray &bytes)
{
    // Writes are dropped when the socket is gone or there is nothing to send.
    if (connection && connection->outgoing && !bytes.isEmpty())
        connection->outgoing->write(bytes);
}

void __GS::writeServer(const QByteArray &bytes)
{
    if (connection && connection->incoming && !bytes.isEmpty())
        connection->incoming->write(bytes);
}

QByteArray __GS::resumeRequest() const
{
    // The length is 4 header bytes, the ticket, a zero and 2 count bytes; "TICKET-1" gives 15. The
    // count goes high byte first, unlike the length.
    const QByteArray t = ticket.toLatin1();
    QByteArray f("\xf7\x9a\0\0", 4);
    putU16(f, 2, t.size() + 7);
    f += t;
    f += '\0';
    f += char((receivedCount >> 8) & 0xff);
    f += char(receivedCount & 0xff);
    return f;
}

// ---- local stream --------------------------------------------------------------

void __GS::localRead(QByteArray bytes)
{
    if (!connection || ended)
        return;
    QByteArray &buf = connection->outgoingBuffer;
    buf += bytes;
    QByteArray batch;
    // lastServerWrite is restarted only when bytes actually go to the server.
    const auto flush = [&] {
        if (batch.isEmpty())
            return;
        lastServerWrite.restart();
        writeServer(batch);
        batch.clear();
    };
    // Consumed bytes are cut from the buffer once, after the loop.
    int pos = 0;
    while (buf.size() - pos >= 4) {
        // Anything that does not start with 0xf7 closes the relay; there is no search for the next
        // frame.
        if (quint8(buf.at(pos)) != 0xf7) {
            flush();
            closeRelay("Bad frame from the local game");
            return;
        }
        int len = u16(buf, pos + 2);
        if (len < 4 || len > maxBatch) {
            flush();
            closeRelay("Bad frame length from the local game: " + num(len));
            return;
        }
        // An incomplete frame stays in the buffer until more bytes arrive.
        if (len > buf.size() - pos)
            break;
        const quint8 id = quint8(buf.at(pos + 1));
        // The local 0x27 frame is consumed and never forwarded. It yields at most one 0xf9 byte
        // per gap longer than 4 in lastServerWrite, and while output is held the timer restarts
        // without sending.
        if (id == 0x27) {
            if (lastServerWrite.elapsed() > 4) {
                lastServerWrite.restart();
                if (!holdOutgoing) {
                    batch += char(0xf9);
                    log("OVX KEEPALIVE");
                } else {
                    log("OVX KEEPALIVE - NO SEND");
                }
            }
            pos += len;
            continue;
        }
        if (id == 0x29 && lagScreenShown) {
            // The player drops the lagging others: he leaves the game.
            log("DROP_REQ");
            leaving = true;
            writeLocal(buildChatFromHost("Your have left your game."));
            if (connection->outgoing) {
                connection->outgoing->flush();
                connection->outgoing->disconnectFromHost();
            }
            if (connection->ownerList)
                connection->ownerList->removeOne(connection);
            endConnection();
            return;
        }
        // The frame is still forwarded; with leaving set, a later server drop ends the relay
        // instead of starting a reconnect.
        if (id == 0x21)
            leaving = true;
        QByteArray frame = buf.mid(pos, len);
        if (id == 0x1e) {
            // The name runs from offset 19 to the first zero at or after it; without such a zero
            // the relay closes.
            const int nul = frame.size() > 19 ? frame.indexOf('\0', 19) : -1;
            if (nul < 0) {
                flush();
                closeRelay("Join request without a player name");
                return;
            }
            const QByteArray account = accountName ? *accountName : QByteArray();
            // Replacing the name changes the frame size: "Abc1" replaced by "Fuzzer" turns 32
            // bytes into 34, and the length field is rewritten to match.
            frame.replace(19, nul - 19, account);
            if (frame.size() > maxBatch) {
                flush();
                closeRelay("Join request too long");
                return;
            }
            putU16(frame, 2, frame.size());
            log("User: " + account);
            const QByteArray t = ticket.toLatin1();
            // A ticket frame goes into the same batch ahead of the join; its length is 4 plus the
            // ticket size, with no zero byte, so "TICKET-1" gives 12.
            QByteArray join("\xf7\x99\0\0", 4);
            putU16(join, 2, 4 + t.size());
            join += t;
            if (batch.size() + join.size() > maxBatch)
                flush();
            batch += join;
        }
        pos += len;
        // Frames are stored even while output is held, so a resync can replay frames that were
        // never sent.
        pushSentPacket(frame);
        if (!holdOutgoing) {
            // Flushing first keeps every batch within maxBatch, since no single frame is larger
            // than that.
            if (batch.size() + frame.size() > maxBatch)
                flush();
            batch += frame;
        }
    }
    buf.remove(0, pos);
    flush();
}

// ---- server stream ---------------------------------------------------------------

void __GS::serverRead(QByteArray bytes)
{
    if (!connection || ended)
        return;
    QByteArray &buf = connection->incomingBuffer;
    buf += bytes;
    QByteArray batch;
    const auto flush = [&] {
        if (batch.isEmpty())
            return;
        lastLocalWrite.restart();
        writeLocal(batch);
        batch.clear();
    };
    // Consumed bytes are cut from the buffer once, after the loop.
    int pos = 0;
    // The loop stops as soon as a handler ends the relay.
    while (pos < buf.size() && !ended) {
        const quint8 first = quint8(buf.at(pos));
        if (first == 0xf9) {
            ++pos;
            continue;
        }
        // A lone 0xf8 becomes an empty action frame carrying the current sendInterval, and it
        // counts as a received packet.
        if (first == 0xf8) {
            if (batch.size() + emptyAction.size() > maxBatch)
                flush();
            batch += QByteArray::fromRawData("\xf7\x0c\x06\x00", 4) + sendInterval;
            ++pos;
            receivedCount = receivedCount == ringSize - 1 ? 0 : receivedCount + 1;
            continue;
        }
        if (first != 0xf6 && first != 0xf7) {
            flush();
            closeRelay("Bad frame from the game server: " + QByteArray(1, char(first)).toHex());
            return;
        }
        if (buf.size() - pos < 4)
            break;
        const int len = u16(buf, pos + 2);
        QByteArray frame;
        // A numbered 0xf6 frame carries its number at offsets 4 and 5. A number that does not
        // follow the previous one is only logged. The frame then goes on as 0xf7 without the
        // number: f6 0c 06 00 01 00 28 00 becomes f7 0c 06 00 28 00.
        if (first == 0xf6) {
            // Numbered: the W3GS frame of length len plus two bytes of number.
            if (len < 4 || len > maxBatch) {
                flush();
                closeRelay("Bad numbered frame length from the game server: " + num(len));
                return;
            }
            if (len + 2 > buf.size() - pos)
                break;
            frame = buf.mid(pos, len + 2);
            const int old = receivedCount;
            receivedCount = u16(frame, 4);
            if (receivedCount - 1 != old) {
                log("CPID ERROR: " + num(old) + " vs " + num(receivedCount));
                log("Packet: " + frame.toHex());
            }
            frame[0] = char(0xf7);
            frame.remove(4, 2);
            pos += len + 2;
        } else {
            if (len < 4 || len > maxBatch) {
                flush();
                closeRelay("Bad frame length from the game server: " + num(len));
                return;
            }
            if (len > buf.size() - pos)
                break;
            frame = buf.mid(pos, len);
            pos += len;
        }
        if (batch.size() + frame.size() > maxBatch)
            flush();
        // A false answer ends the call; the relay is ending with it.
        if (!handleServerFrame(frame, batch))
            return;
    }
    // Once the relay has ended, the connection is already scheduled for deletion, so its buffer is
    // left as it is.
    if (!ended)
        buf.remove(0, pos);
    flush();
}

// One W3GS frame of the game server; false when the call is to end.
bool __GS::handleServerFrame(const QByteArray &frame, QByteArray &batch)
{
    // Both callers pass whole frames of at least 4 bytes, so byte 1 is always there.
    const quint8 id = quint8(frame.at(1));
    const auto tooShort = [&](int need) {
        if (frame.size() >= need)
            return false;
        closeRelay("Short control frame from the game server: " + frame.toHex());
        return true;
    };
    switch (id) {
    // A running game starts the check timer at 1000 ms; serverDisconnected only reconnects when
    // this flag is set.
    case 0x0b:
        gameRunning = true;
        checkTimer->start(1000);
        batch += frame;
        return true;
    case 0x10:
        log("START LAG");
        lagScreenShown = true;
        batch += frame;
        return true;
    case 0x11:
        log("STOP LAG");
        lagScreenShown = false;
        batch += frame;
        return true;
    // The frame is consumed and not forwarded; its two bytes become the interval used for 0xf8
    // expansion.
    case 0x49:
        if (tooShort(6))
            return false;
        sendInterval = frame.mid(4, 2);
        log("[WC3] SET LATENCY: " + sendInterval.toHex() + " :: " + num(u16(frame, 4)) + " ms");
        return true;
    case 0x50:
        // During a game the server link is closed 50 ms later, and the frame itself is not
        // forwarded.
        if (gameRunning)
            QTimer::singleShot(50, this, &__GS::forceDisconnect);
        return true;
    case 0x53:
    case 0x55: {
        if (id == 0x53) {
            log("OVX_DROPPED");
        } else {
            log("OVX_GAME_FINISHED");
        }
        // With leaving set, the server's disconnect ends the relay instead of starting a rescue.
        leaving = true;
        // What came before the end still reaches the game.
        if (!batch.isEmpty()) {
            lastLocalWrite.restart();
            writeLocal(batch);
            batch.clear();
        }
        writeLocal(buildChatFromHost(
            id == 0x53 ? "The other players decided to drop you from the game before you could reconnect."
                       : "Your game has ended."));
        if (connection->outgoing)
            connection->outgoing->flush();
        if (connection->incoming)
            connection->incoming->disconnectFromHost();
        return false;
    }
    case 0x54:
        // Consumed; clearing the flag allows timeOutCheck to enter rescue mode.
        rescueBlocked = false;
        return true;
    case 0x56:
        log("Game Sync Start");
        log("Game State: #" + num(receivedCount));
        // The received count starts again from 0 here, and the resume request reports this count
        // after a drop.
        receivedCount = 0;
        return true;
    case 0x57: {
        if (tooShort(6))
            return false;
        const int from = u16(frame, 4);
        log("Resync Check");
        if (from >= ringSize) {
            log("#FATAL ERROR: RECONNECT HACK ATTEMPT, lastRecv = " + num(from));
            closeRelay("Resync number out of range");
            return false;
        }
        if (from != ringIndex) {
            log("Resync Sending: #" + num(from) + " to #" + num(ringIndex));
            // In ring order, as one write: the socket sends it in as few
            // segments as it can.
            QByteArray resend;
            // Frames are replayed from slot from up to ringIndex, wrapping at the end; with
            // ringIndex 3 and from 0, slots 0, 1 and 2 go out. When from equals ringIndex nothing
            // is resent, but output is released either way.
            for (int i = from; i != ringIndex; i = i == ringSize - 1 ? 0 : i + 1)
                resend += sentRing[size_t(i)];
            writeServer(resend);
        }
        holdOutgoing = false;
        return true;
    }
    case 0x58:
        if (tooShort(5))
            return false;
        // Consumed; only byte 4 is kept.
        playerId = frame.mid(4, 1);
        log("[WC3] SET PID: " + playerId.toHex());
        return true;
    default:
        // Any other id is forwarded unchanged.
        batch += frame;
        return true;
    }
}

// ---- connection keeping ----------------------------------------------------------

void __GS::putUpLagScreen()
{
    // The first call puts the lag screen up and later calls refresh it. Each call restarts
    // refreshTimer at 55000 ms, and timeOutCheck treats an active refreshTimer as reconnect mode.
    if (!lagScreenShown) {
        writeLocal(startLag);
        lagScreenShown = true;
    } else {
        refresh();
    }
    refreshTimer->start(55000);
}

void __GS::refresh()
{
    log("REFRESH");
    writeLocal(stopLag);
    writeLocal(emptyAction);
    writeLocal(startLag);
}

void __GS::reconnect()
{
    if (!connection || !connection->incoming)
        return;
    QTcpSocket *s = connection->incoming;
    // Reconnects only from UnconnectedState, to the stored host address and port.
    if (s->state() == QAbstractSocket::UnconnectedState)
        s->connectToHost(QHostAddress(connection->hostIp), quint16(connection->hostPort), QIODevice::ReadWrite);
}

void __GS::timeOutCheck()
{
    if (!connection || ended)
        return;
    // s is the time since the last batch went to the local game; the thresholds 15 and 30 are the
    // ones the chat messages call seconds.
    const quint32 s = lastLocalWrite.elapsed();
    // Rescue mode starts once, and serverConnected clears rescueActive to allow the next one.
    if (!rescueBlocked && !rescueActive && s > 15) {
        log("LAGGING");
        writeLocal(buildChatFromHost("It appears that you have lost connection to the gameserver or are lagging a "
                                     "lot. Starting OVX Rescue Mode."));
        putUpLagScreen();
        log("OVX KEEPALIVE");
        rescueActive = true;
    } else if (!refreshTimer->isActive()) {
        // Outside reconnect mode, a silence above 30 ends the server link once; serverConnected
        // clears terminated again.
        if (!terminated && s > 30) {
            writeLocal(buildChatFromHost("You have not received an answer from the server for over 30 seconds. "
                                         "Your connection has been terminated."));
            terminated = true;
            if (connection->incoming)
                connection->incoming->disconnectFromHost();
        }
        return;
    }
    if (!refreshTimer->isActive() || ended)
        return;
    // A retry happens only when more than 4 has passed since the last one; the attempt aborts the
    // socket, then reconnects if the relay is still running by then.
    if (lastReconnect.elapsed() > 4) {
        lastReconnect.restart();
        writeLocal(buildChatFromHost("Still trying to reconnect ... "));
        if (connection->incoming) {
            // From here until the server's resync frame nothing of the local
            // game goes out.
            holdOutgoing = true;
            connection->incoming->abort();
            if (!ended)
                reconnect();
        }
    }
}

void __GS::forceDisconnect()
{
    if (connection && connection->incoming && !ended)
        connection->incoming->disconnectFromHost();
}

void __GS::serverDisconnected()
{
    if (!connection || ended)
        return;
    log(tag + "Disconnected (Remote)");
    // A frame cut by the drop must not join the next connection's bytes.
    connection->incomingBuffer.clear();
    // A drop during a running game the player is not leaving starts a reconnect; any other drop
    // closes the local game and ends the relay.
    if (gameRunning && !leaving) {
        log("SUCCESS");
        holdOutgoing = true;
        writeLocal(buildChatFromHost("You lost connection to the game server. Please stand by as we are trying to "
                                     "reconnect you."));
        const QByteArray state = "Your gamestate is: #" + num(receivedCount);
        writeLocal(buildChatFromHost(state));
        log(state);
        // Restarting lastReconnect makes the first retry in timeOutCheck wait a full interval.
        lastReconnect.restart();
        putUpLagScreen();
        reconnect();
        return;
    }
    log("FAIL");
    if (connection->outgoing)
        connection->outgoing->disconnectFromHost();
    endConnection();
}

void __GS::serverConnected()
{
    if (!connection || ended)
        return;
    log(tag + "Connected");
    // Silence and rescue are measured again from the connect.
    lastLocalWrite.restart();
    terminated = false;
    rescueActive = false;
    refreshTimer->stop();
    connection->incomingBuffer.clear();
    // If the lag screen is up, it is refreshed once, then taken down.
    if (lagScreenShown) {
        refresh();
        writeLocal(stopLag);
        lagScreenShown = false;
        holdOutgoing = true;
    }
    // In a running game, local output stays held until the server's 0x57 frame releases it.
    if (gameRunning) {
        holdOutgoing = true;
        log(tag + "Reconnect Attempt - Connected");
        const QByteArray request = resumeRequest();
        writeServer(request);
        const int head = 4, tail = 3;
        // The log shows the 4 header bytes and the trailing zero and count, never the ticket that
        // sits between them.
        log("RESYNC: " + request.left(head).toHex() + "<hidden>" + request.right(tail).toHex());
    }
}

void __GS::localDisconnected()
{
    if (!connection || ended)
        return;
    log(tag + "Disconnected (Local)");
    QTcpSocket *server = connection->incoming;
    const auto state = server ? server->state() : QAbstractSocket::UnconnectedState;
    // A connected server is closed gracefully, and its disconnected signal then ends the relay,
    // since leaving is set.
    if (state == QAbstractSocket::ConnectedState) {
        log(tag + "Drop Incoming");
        leaving = true;
        // Its disconnection ends the relay.
        server->disconnectFromHost();
        return;
    }
    if (state != QAbstractSocket::UnconnectedState) {
        // Still connecting: a close would wait for the connection.
        log(tag + "Drop Incoming");
        leaving = true;
        server->abort();
        endConnection();
        return;
    }
    // With no server link there is nothing to drop, so the relay ends at once.
    log(tag + "Abort Incoming");
    endConnection();
}

void __GS::closeRelay(const QByteArray &reason)
{
    log(tag + reason + " - closing the relay");
    // leaving is set first, so a disconnect signal caused by the closes below cannot start a
    // rescue.
    leaving = true;
    if (connection && connection->outgoing)
        connection->outgoing->disconnectFromHost();
    if (connection && connection->incoming)
        connection->incoming->abort();
    endConnection();
}

void __GS::endConnection()
{
    // Ending happens only once. The connection is deleted through deleteLater, because this runs
    // inside its own slots.
    if (ended || !connection)
        return;
    ended = true;
    checkTimer->stop();
    refreshTimer->stop();
    connection->deleteLater();
}
