@echo off
rem PortRelay bridge: installs the bridge into a folder and starts its service.
rem
rem   install.cmd FOLDER PHYSICAL_PORT BRIDGE_PORT CASH_PORT SPEED
rem
rem FOLDER receives the package's files (it may be the folder the package was unpacked into);
rem PHYSICAL_PORT is the printer's port, BRIDGE_PORT and CASH_PORT are the bridge's and the cash
rem software's end of the virtual port pair, SPEED is the printer's line speed in bit/s.
rem Exit code 0 when the service "PortRelay" runs; otherwise the code of the failed step, with
rem the reason on the console.
setlocal
set "PACKAGE=%~dp0"
if "%~5"=="" goto usage
if not "%~6"=="" goto usage

rem Every argument is checked before anything is changed.
"%PACKAGE%PortRelayService.exe" /check "%~1" "%~2" "%~3" "%~4" "%~5"
if errorlevel 1 exit /b %errorlevel%

rem The bridge's files, its runtime (jre) and the port driver (c0c).
if /I "%PACKAGE%"=="%~1\" goto copied
if /I "%PACKAGE%"=="%~1" goto copied
xcopy "%PACKAGE%*" "%~1" /E /I /Y /Q >nul
if errorlevel 1 goto copyFailed
:copied

rem The virtual port pair.
"%~1\c0c\setupc.exe" add "%~3" "%~4"
if errorlevel 1 exit /b %errorlevel%

rem The settings file, then the service.
"%~1\PortRelayService.exe" /configure "%~1" "%~2" "%~3" "%~4" "%~5"
if errorlevel 1 goto undoPorts
"%~1\PortRelayService.exe" /install "%~1"
if errorlevel 1 goto undoPorts
echo PortRelay runs: %~2 is relayed to %~4
exit /b 0

:undoPorts
set RESULT=%errorlevel%
"%~1\c0c\setupc.exe" remove
exit /b %RESULT%

:copyFailed
echo install.cmd: copying the package into the install folder failed
exit /b 1

:usage
echo usage: install.cmd FOLDER PHYSICAL_PORT BRIDGE_PORT CASH_PORT SPEED
exit /b 87
