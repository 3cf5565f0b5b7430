# The version of the agent, the installer and the server peer: the one place it is written.
# The programs' --version, the TRVVersion the agent tells the server and the delivery
# archives' names all come from it.
set(TRV_VERSION 2.1.0)
