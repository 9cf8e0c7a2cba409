/* RVNDBCC.SQL: the database consistency check of the Rovanta server's database, run by the
   program group's SQL DBCC item with the database server's query tool; its output goes to
   SQL.LOG beside this script. */
use rovanta
go
dbcc checkdb (rovanta)
go
dbcc checkalloc (rovanta)
go
