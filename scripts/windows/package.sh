#!/usr/bin/env bash
echo "package: todo"
