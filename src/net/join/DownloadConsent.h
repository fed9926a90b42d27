#pragma once
// The player's consent to a server's mod downloads. When the server's file
// list needs downloads and the front end asks the player first (a client
// with a drawing driver and cl_ask_to_download on), the join's answer to
// the file list is held back here until the player answers box 16000.
#include "app/CoreTypes.h"

class CBitStream;
class CNet;

// Keeps the answer to send once the player agrees (replacing an older one),
// for the session's present connection and join.
void holdBackJoinAnswer(CNet& net, const CBitStream& answer);
// Whether an answer waits for the player.
bool joinAnswerHeldBack();
// Yes: the downloads are accepted (the transfer downloads, the client joins
// again once they are in), the held-back answer goes to the server peer and
// cl_ask_to_download is turned off. False (and nothing sent) when no answer
// was held back or the connection it belongs to is gone.
bool acceptHeldBackDownloads(CNet& net);
// No (or the session ends): the held-back answer is dropped.
void dropHeldBackJoinAnswer();
