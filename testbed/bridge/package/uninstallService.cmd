@echo off
rem PortRelay bridge: stops and removes the service "PortRelay" and the virtual port driver.
rem Run from the install folder; "/S" is accepted and changes nothing.
setlocal
cd /d "%~dp0"
set RESULT=0

echo Removing the service PortRelay
PortRelayService.exe /uninstall
if errorlevel 1 (
    set RESULT=1
    echo Removing the service failed
    pause
)

echo Removing the virtual port driver
c0c\uninstall.exe /S
if errorlevel 1 set RESULT=1
pause
exit /b %RESULT%
