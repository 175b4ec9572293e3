@echo off
setlocal
rem yeargate-in.cmd DIRECTORY: runs Yeargate in the directory the BBS names,
rem for a BBS that passes the node's directory (Synchronet's %n). Keep it
rem beside yeargate.exe. It takes only what the BBS's configuration passes,
rem never text a caller typed, and quotes it.
rem Its own folder, taken before the cd: %~dp0 may change after it.
set "YEARGATE_HOME=%~dp0"
if "%~1"=="" (echo usage: yeargate-in DIRECTORY 1>&2 & exit /b 2)
if not exist "%~1\" (echo usage: yeargate-in DIRECTORY 1>&2 & exit /b 2)
cd /d "%~1"
if errorlevel 1 exit /b 1
"%YEARGATE_HOME%yeargate.exe"
exit /b %errorlevel%
