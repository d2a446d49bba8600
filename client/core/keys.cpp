/*
 * Maps a numeric setting or colour id from the setting enum to its key name in keys.h, using one
 * switch.
 */
#include "keys.h"

namespace keys {

// The result points at one of the constexpr arrays in keys.h, so it stays valid for the whole
// program and must not be freed.
const char *keyOf(int id)
{
    // Each enum value has exactly one case. A new setting needs both an enum value and a case
    // here, or a lookup by its id gives nullptr.
    switch (id) {
    case setting::SOUND_GAME_HOSTED:
        return SOUND_GAME_HOSTED;
    case setting::SOUND_HIGHLIGHT_ONLINE:
        return SOUND_HIGHLIGHT_ONLINE;
    case setting::SOUND_HIGHLIGHT_AWAY:
        return SOUND_HIGHLIGHT_AWAY;
    case setting::WC3_LOCATION:
        return WC3_LOCATION;
    case setting::BUDDYSTATE_ONLINE:
        return BUDDYSTATE_ONLINE;
    case setting::BUDDYSTATE_OFFLINE:
        return BUDDYSTATE_OFFLINE;
    case setting::BUDDYSTATE_AWAY:
        return BUDDYSTATE_AWAY;
    case setting::BUDDYSTATE_INGAME:
        return BUDDYSTATE_INGAME;
    case setting::SIGN_MODE:
        return SIGN_MODE;
    case setting::CHANNELS_JOINALL:
        return CHANNELS_JOINALL;
    case setting::CHANNELS_JOINCUSTOM:
        return CHANNELS_JOINCUSTOM;
    case setting::TIMESTAMP_CUSTOM_E:
        return TIMESTAMP_CUSTOM_E;
    case setting::TIMESTAMP_GAMES:
        return TIMESTAMP_GAMES;
    case setting::TIMESTAMP_CHANNELS:
        return TIMESTAMP_CHANNELS;
    case setting::TIMESTAMP_MESSAGES:
        return TIMESTAMP_MESSAGES;
    case setting::CLIENT_LANGUAGE:
        return CLIENT_LANGUAGE;
    case setting::WC3_LAUNCHOPTIONS:
        return WC3_LAUNCHOPTIONS;
    case setting::USER:
        return USER;
    case setting::PASS:
        return PASS;
    case setting::CLIENT_MAXIMIZED:
        return CLIENT_MAXIMIZED;
    case setting::CLIENT_MINIMIZE:
        return CLIENT_MINIMIZE;
    case setting::SOUND_GAME_STARTS:
        return SOUND_GAME_STARTS;
    case setting::SOUND_LOGIN:
        return SOUND_LOGIN;
    case setting::SOUND_SHUTDOWN:
        return SOUND_SHUTDOWN;
    case setting::CLIENT_SKIN:
        return CLIENT_SKIN;
    case setting::CLIENT_EXIT:
        return CLIENT_EXIT;
    case setting::CLIENT_LOG:
        return CLIENT_LOG;
    case setting::SOUND_HIGHLIGHT_INGAME:
        return SOUND_HIGHLIGHT_INGAME;
    case setting::HIGHLIGHT_ALIASES:
        return HIGHLIGHT_ALIASES;
    case setting::COLOR_CHAT_JOINED:
        return COLOR_CHAT_JOINED;
    case setting::COLOR_CHAT_LEFT:
        return COLOR_CHAT_LEFT;
    case setting::COLOR_CHAT_USER:
        return COLOR_CHAT_USER;
    case setting::COLOR_CHAT_MESSAGE:
        return COLOR_CHAT_MESSAGE;
    case setting::COLOR_CHAT_CLAN_TAG:
        return COLOR_CHAT_CLAN_TAG;
    case setting::COLOR_HELP:
        return COLOR_HELP;
    case setting::COLOR_FRIENDSLIST:
        return COLOR_FRIENDSLIST;
    // Reached for 21 and 27, for any id from 31 to 100 or above 107, and for negative ids.
    // WINDOW_TYPE, X0 and X1 have no id, so they are never returned.
    default:
        return nullptr;
    }
}

} // namespace keys
