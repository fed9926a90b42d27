#pragma once
// Hands the session the real replication side: pumps per admitted peer and
// for the server, snapshots read through the snapshot reader, the server's
// replication step and the client's own snapshot, all sent over ENet.
void installPumpReplication();
