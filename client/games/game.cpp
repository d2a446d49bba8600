#include "game.h"

void Game::addPlayer(const QByteArray &, const QByteArray &) {}
void Game::removePlayer(const QByteArray &) {}
int Game::playerCount()
{
    return 0;
}
void Game::refresh() {}
